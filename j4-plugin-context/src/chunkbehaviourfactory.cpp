#include "chunkbehaviourfactory.h"

#include "behaviour/addactionrequestsbehaviour.h"
#include "behaviour/addmatchingitemsbehaviour.h"
#include "behaviour/addmessagesbehaviour.h"
#include "behaviour/newcontextbehaviour.h"
#include "behaviour/removeattachmentsbehaviour.h"
#include "behaviour/rpccreatecontextbehaviour.h"
#include "behaviour/rpcdeletecontextbehaviour.h"
#include "behaviour/rpcgetfilebehaviour.h"
#include "behaviour/rpcsetcontextbehaviour.h"
#include "behaviour/rpcupdatecontextbehaviour.h"
#include "behaviour/writecardtoxmlbehaviour.h"
#include "behaviour/writefiletocontextbehaviour.h"
#include "behaviour/writevekatoxmlbehaviour.h"
#include "chunkbehaviour.h"

#include <QCoreApplication>
#include <QSettings>

std::vector<ChunkBehaviour *> ChunkBehaviourFactory::createBehaviours() const
{
    std::vector<ChunkBehaviour *> behaviours;
    // The export exists only when configured at start-up.
    const QSettings settings(QSettings::IniFormat, QSettings::SystemScope, QCoreApplication::organizationName(),
                             QCoreApplication::applicationName());
    if (settings.contains(QStringLiteral("ch.orlaxe.vumo-service.context/xml.directory"))) {
        behaviours.push_back(new WriteCardToXmlBehaviour);
        behaviours.push_back(new WriteVekaToXmlBehaviour(m_cardService));
    }
    behaviours.push_back(new WriteFileToContextBehaviour(m_contextService));
    behaviours.push_back(new RpcCreateContextBehaviour(m_chunkServiceProxy, m_contextService));
    behaviours.push_back(new RpcDeleteContextBehaviour(m_chunkServiceProxy, m_contextService));
    behaviours.push_back(new RpcGetFileBehaviour(m_chunkServiceProxy, m_contextService));
    behaviours.push_back(new RpcSetContextBehaviour(m_chunkServiceProxy, m_contextService));
    behaviours.push_back(new RpcUpdateContextBehaviour(m_chunkServiceProxy, m_contextService));
    behaviours.push_back(new AddMatchingItemsBehaviour(m_contextService));
    behaviours.push_back(new AddMessagesBehaviour(m_messageService));
    behaviours.push_back(new AddActionRequestsBehaviour(m_contextService));
    behaviours.push_back(new RemoveAttachmentsBehaviour(m_contextService));
    behaviours.push_back(new NewContextBehaviour(m_contextService));
    return behaviours;
}
