#pragma once

#include "scerrors.h"

#include <PCSC/winscard.h>

namespace orlaxe {
namespace smartcard {

// A context with a reader service.
class Context : public SCErrors
{
public:
    virtual ~Context() = default;
    virtual SCARDCONTEXT Ctx() const = 0;
    virtual bool Valid() const = 0;
};

// Establishes a user-scope PC/SC context on construction and releases it on
// destruction when it was established, unless the process is already ending
// (exit or a return from main). A failed establish leaves handle 0
// installed; later calls with it fail with the service's own error.
class PcscContext : public Context
{
public:
    PcscContext();
    ~PcscContext() override;
    PcscContext(const PcscContext &) = delete;
    PcscContext &operator=(const PcscContext &) = delete;

    SCARDCONTEXT Ctx() const override { return m_handle; }
    // True once exit began after a context was made: PC/SC calls are no
    // longer safe, the library may already have torn down its own state.
    static bool processEnding();
    bool Valid() const override { return m_lastError == 0; }

private:
    SCARDCONTEXT m_handle = 0;
};

} // namespace smartcard
} // namespace orlaxe
