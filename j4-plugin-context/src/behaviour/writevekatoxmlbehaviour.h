#pragma once

#include "chunkbehaviour.h"

#include <QLoggingCategory>


class CardService;

// Exports the XML of "veka" chunks as "vkc_<insured-person number>.xml".
class WriteVekaToXmlBehaviour : public ChunkBehaviour
{
public:
    explicit WriteVekaToXmlBehaviour(CardService &cardService);
    void onChunk(const QJsonValue &chunk) override;

private:
    CardService &m_cardService;
};
