#include "controller/rpccontroller.h"

#include "card/cardreader.h"
#include "card/convertcardvisitor.h"
#include "crm.pb.h"
#include "xmlrpc.pb.h"

#include <http/server/request.h>
#include <http/server/response.h>

#include <orlaxe/smartcard/provider.h>

#include <QMap>
#include <QStringList>
#include <QVariant>

#include <logvalue.h>

#include <memory>

Q_LOGGING_CATEGORY(rpcControllerLogging, "ch.orlaxe.vumo-service.vumo.rpccontroller")

namespace {

using VariantMap = QMap<QString, QVariant>;

QString cdata(const std::string &text)
{
    return QStringLiteral("<![CDATA[") + QString::fromStdString(text) + QStringLiteral("]]>");
}

QString enumName(const google::protobuf::EnumDescriptor *descriptor, int number)
{
    const google::protobuf::EnumValueDescriptor *value = descriptor->FindValueByNumber(number);
    return value ? QString::fromStdString(value->name()) : QString();
}

// The XML writer escapes every string, the wrapper of the administrative
// data included; peers expect that document as a CDATA section. Turns each
// escaped wrapper back into a real section, whose content cannot end it
// early.
QByteArray restoreCdataSections(const QByteArray &xml)
{
    static const QByteArray open("<string>&lt;![CDATA[");
    static const QByteArray close("]]&gt;</string>");
    QByteArray out;
    int position = 0;
    for (;;) {
        const int start = xml.indexOf(open, position);
        const int end = start < 0 ? -1 : xml.indexOf(close, start + open.size());
        if (end < 0)
            break;
        QByteArray content = xml.mid(start + open.size(), end - start - open.size());
        content.replace("&lt;", "<").replace("&gt;", ">");
        content.replace("]]>", "]]]]><![CDATA[>");
        // A carriage return only survives as a reference, outside the section.
        content.replace("&#13;", "]]>&#13;<![CDATA[");
        content.replace("&amp;", "&");
        out += xml.mid(position, start - position);
        out += "<string><![CDATA[" + content + "]]></string>";
        position = end + close.size();
    }
    out += xml.mid(position);
    return out;
}

void setValue(const VariantMap &map, xmlrpc::xmlrpc_struct &target)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        xmlrpc::xmlrpc_member *member = target.add_member();
        member->set_name(it.key().toStdString());
        xmlrpc::xmlrpc_value *value = member->mutable_value();
        const QVariant &variant = it.value();
        if (variant.userType() == QMetaType::Int)
            value->set_i4(variant.toInt());
        else if (variant.userType() == QMetaType::QString)
            value->set_string(variant.toString().toStdString());
        else if (variant.userType() == qMetaTypeId<VariantMap>())
            setValue(variant.value<VariantMap>(), *value->mutable_struct_());
        else
            qCWarning(rpcControllerLogging) << "Undefined QVariant type" << variant.typeName() << "used.";
    }
}

void answerListenEvents(xmlrpc::methodResponse &response, QSharedPointer<google::protobuf::Message> &message)
{
    VariantMap outer;
    if (const auto *event = dynamic_cast<const CrmEvent *>(message.data())) {
        const CardReadyEvent &cardReady = event->data().card_ready();
        const Card &card = cardReady.card();
        VariantMap reader;
        reader.insert(QStringLiteral("name"), QString::fromStdString(card.reader().name()));
        reader.insert(QStringLiteral("host"), QString::fromStdString(card.reader().host()));
        reader.insert(QStringLiteral("class"), enumName(ReaderClass_descriptor(), card.reader().cls()));
        VariantMap data;
        data.insert(QStringLiteral("adminData"), cdata(card.data().pdc_data().admindata()));
        VariantMap cardMap;
        cardMap.insert(QStringLiteral("cardType"), enumName(CardType_descriptor(), card.type()).mid(9));
        cardMap.insert(QStringLiteral("reader"), reader);
        cardMap.insert(QStringLiteral("event"), cardReady.card_event_type() == CardEventType_Insert
                                                    ? QStringLiteral("insert")
                                                    : QStringLiteral("remove"));
        cardMap.insert(QStringLiteral("data"), data);
        outer.insert(QStringLiteral("cardData"), cardMap);
    }
    xmlrpc::xmlrpc_param *param = response.mutable_params()->add_param();
    setValue(outer, *param->mutable_value()->mutable_struct_());
}

} // namespace

RpcController::RpcController(QSharedPointer<orlaxe::smartcard::Provider> provider,
                             QSharedPointer<CardReader> cardReader,
                             QSharedPointer<SessionCollection> sessionCollection)
    : m_provider(std::move(provider))
    , m_cardReader(std::move(cardReader))
    , m_sessionCollection(std::move(sessionCollection))
{
}

RpcController::~RpcController()
{
    qCDebug(rpcControllerLogging) << "~RpcController";
}

void RpcController::release()
{
    delete this;
}

void RpcController::setRequest(QSharedPointer<http::server::Request> request)
{
    m_request = std::move(request);
}

void RpcController::setResponse(QSharedPointer<http::server::Response> response)
{
    m_response = std::move(response);
}

void RpcController::onNewRequest()
{
    m_session = m_sessionCollection->getSession(m_request);

    xmlrpc::methodCall call;
    m_xmlRpcProcessor.setParseDestination(&call);
    QByteArray body = m_request ? m_request->body() : QByteArray();
    m_xmlRpcProcessor.parse(body);
    m_xmlRpcProcessor.setParseDestination(nullptr);
    const QString method = QString::fromStdString(call.methodname());
    qCDebug(rpcControllerLogging).noquote() << "RPC call on method:" << QLatin1Char('"') + logvalue::text(method) + QLatin1Char('"');

    if (method == QLatin1String("w8crm.getCards")) {
        answerCards();
        deleteLater();
    } else if (method == QLatin1String("w8crm.listenEvents")) {
        connect(m_session.data(), &Session::messagesUpdated, this, &RpcController::messagesUpdated);
    } else {
        const QString text = QStringLiteral("Method not implemented, ") + method;
        qCWarning(rpcControllerLogging).noquote() << "Method not implemented," << logvalue::text(method);
        if (m_response) {
            m_response->writeHead(404);
            m_response->end(text.toUtf8());
        }
        deleteLater();
    }
}

void RpcController::answerCards()
{
    QVariantList cards;
    QStringList readers;
    const QSharedPointer<orlaxe::smartcard::Provider> provider =
        m_cardReader ? m_cardReader->getProvider() : m_provider;
    const QList<orlaxe::smartcard::SCardPtr> cardList = provider ? provider->getCardList()
                                                                 : QList<orlaxe::smartcard::SCardPtr>();
    for (const orlaxe::smartcard::SCardPtr &card : cardList) {
        ConvertCardVisitor visitor;
        card->accept(visitor);
        std::unique_ptr<Card> message(visitor.result());
        if (!message)
            message.reset(ConvertCardVisitor::createCard(card.data()));
        VariantMap reader;
        reader.insert(QStringLiteral("name"), QString::fromStdString(message->reader().name()));
        readers << QLatin1Char('"') + logvalue::text(QString::fromStdString(message->reader().name()), 256) + QLatin1Char('"');
        reader.insert(QStringLiteral("host"), QString::fromStdString(message->reader().host()));
        reader.insert(QStringLiteral("class"), int(message->reader().cls()));
        VariantMap data;
        data.insert(QStringLiteral("adminData"), cdata(message->data().pdc_data().admindata()));
        VariantMap cardMap;
        cardMap.insert(QStringLiteral("cardType"), enumName(CardType_descriptor(), message->type()));
        cardMap.insert(QStringLiteral("reader"), reader);
        cardMap.insert(QStringLiteral("data"), data);
        cards.append(QVariant::fromValue(cardMap));
    }

    xmlrpc::methodResponse response;
    xmlrpc::xmlrpc_array *array = response.mutable_params()->add_param()->mutable_value()->mutable_array();
    for (const QVariant &card : qAsConst(cards))
        setValue(card.value<VariantMap>(), *array->add_data()->mutable_struct_());

    QByteArray body;
    m_xmlRpcProcessor.setFormatSource(&response);
    m_xmlRpcProcessor.format(body);
    m_xmlRpcProcessor.setFormatSource(nullptr);
    body = restoreCdataSections(body);
    // The answer carries the card holders' data: only how many cards and where.
    qCDebug(rpcControllerLogging).noquote() << "w8crm.getCards:" << cards.size() << "cards, readers:"
                                            << readers.join(QStringLiteral(", "));
    if (m_response) {
        m_sessionCollection->processSession(*m_session, m_response);
        m_response->setHeader(QStringLiteral("Content-Type"), m_xmlRpcProcessor.getContentType());
        m_response->writeHead(200);
        m_response->end(body);
    }
}

void RpcController::messagesUpdated()
{
    // Answer once, whatever is pushed before the deferred deletion.
    disconnect(m_session.data(), &Session::messagesUpdated, this, &RpcController::messagesUpdated);
    if (m_response) {
        xmlrpc::methodResponse response;
        QSharedPointer<google::protobuf::Message> message = m_session->popMessage();
        answerListenEvents(response, message);
        QByteArray body;
        m_xmlRpcProcessor.setFormatSource(&response);
        m_xmlRpcProcessor.format(body);
        m_xmlRpcProcessor.setFormatSource(nullptr);
        body = restoreCdataSections(body);
        m_sessionCollection->processSession(*m_session, m_response);
        m_response->setHeader(QStringLiteral("Content-Type"), m_xmlRpcProcessor.getContentType());
        m_response->writeHead(200);
        m_response->end(body);
    }
    deleteLater();
}
