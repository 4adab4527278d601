#pragma once

#include "chunkbehaviour.h"

// Exports the administrative data of the device plug-in's card chunks as
// "adm_<insured-person number>.xml".
class WriteCardToXmlBehaviour : public ChunkBehaviour
{
public:
    void onChunk(const QJsonValue &chunk) override;
};
