#pragma once

#include "controller/messagefilter.h"
#include "controller/vumomanagerproxycontroller.h"

// The cards now in the readers that the filter passes, as a CardList.
class CardListController : public VumoManagerProxyController
{
public:
    explicit CardListController(QSharedPointer<MessageFilter> messageFilter);
    ~CardListController() override;

protected:
    void process() override;

private:
    QSharedPointer<MessageFilter> m_messageFilter;
};

// The readers now attached, as a ReaderList.
class ReaderListController : public VumoManagerProxyController
{
protected:
    void process() override;
};
