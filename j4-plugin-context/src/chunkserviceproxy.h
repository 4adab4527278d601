#pragma once

class ChunkService;

// A stable place for the chunk service, which is attached after the parts
// that publish are built. Publishers ask it every time and publish nothing
// while it holds none.
class ChunkServiceProxy
{
public:
    ChunkService *getChunkService() const { return m_chunkService; }
    void setChunkService(ChunkService *chunkService) { m_chunkService = chunkService; }

private:
    ChunkService *m_chunkService = nullptr;
};
