// Times the card road: a virtual insurance card goes into a vpcd reader and
// we wait for what comes out at the other end.
//
//   vumo-bench-cardroad road  --port P --image F [--slot 1] [--cycles N] [--trace OUT]
//       through the running service: from the insertion to the answer of a
//       context's event long poll that carries the card as current card
//       content (and from the removal to the answer that clears it);
//       writes the APDUs the service sent during one read to OUT.
//   vumo-bench-cardroad floor --image F --trace IN [--slot 1] [--cycles N]
//       the same APDUs through PC/SC by this program alone, with no service
//       running: from the insertion to the last response.
//
// Prints lines of "name milliseconds" per cycle for bench/run.sh: insert_ms
// (road) or floor_ms from the insertion, seen_ms from the moment the reader
// had taken the card (pcscd asked for its answer to reset), remove_ms (road)
// until the context's card content is empty again, apdu_ms (floor) from
// PC/SC reporting the card present to the last response. The first cycle
// warms up and is not printed.
#include "contextpoll.h"
#include "virtualcard/cardimage.h"
#include "virtualcard/vpcdcard.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using namespace cardpoll;

// --- options -----------------------------------------------------------------

struct Options
{
    std::string mode;
    int port = 0;
    std::string image;
    int slot = 1;
    int cycles = 20;
    std::string trace;
};

Options parse(int argc, char **argv)
{
    Options options;
    if (argc < 2)
        fail("usage: vumo-bench-cardroad road|floor --image FILE [--port P] [--slot N] [--cycles N] [--trace FILE]");
    options.mode = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--port")
            options.port = std::stoi(value);
        else if (key == "--image")
            options.image = value;
        else if (key == "--slot")
            options.slot = std::stoi(value);
        else if (key == "--cycles")
            options.cycles = std::stoi(value);
        else if (key == "--trace")
            options.trace = value;
        else
            fail("unknown option " + key);
    }
    if (options.image.empty() || options.cycles < 1 || options.slot < 0 || options.slot > 15)
        fail("--image is needed; --cycles at least 1; --slot 0 to 15");
    return options;
}

virtualcard::CardImage loadImage(const Options &options)
{
    QString error;
    const virtualcard::CardImage image = virtualcard::CardImage::fromFile(QString::fromStdString(options.image), &error);
    if (!image.isValid())
        fail("card image: " + error.toStdString());
    return image;
}

void writeTrace(const std::string &file, const QList<virtualcard::VpcdCard::Exchange> &exchanges)
{
    std::ofstream out(file);
    for (const auto &exchange : exchanges)
        out << exchange.command.toHex().toStdString() << '\n';
    if (!out)
        fail("cannot write " + file);
}

int runRoad(const Options &options)
{
    if (options.port <= 0)
        fail("--port is needed");
    Http http(options.port);
    const Response created = http.exchange("POST", "/context", "{}", "Accept: text/plain\r\n");
    if (created.status != 200 && created.status != 201)
        fail("POST /context answered " + std::to_string(created.status));
    const std::string id = QString::fromStdString(created.body).trimmed().toStdString();
    const std::string path = "/context/" + id + "/event";

    virtualcard::VpcdCard card(loadImage(options), quint16(virtualcard::VpcdCard::firstPort + options.slot));
    std::mt19937 phase(cardPhaseSeed);
    LostCycles lost;
    bool traced = options.trace.empty();
    for (int cycle = 0; cycle <= options.cycles; ++cycle) {
        try {
            int fd = parkedPoll(http, path);
            card.clearExchanges();
            randomPause(phase);
            const Clock::time_point inserted = Clock::now();
            if (!card.insert())
                fail("vpcd did not take the card: is pcscd running?");
            const Clock::time_point seen = Clock::now();
            const Clock::time_point arrived = pollUntil(http, path, fd, [](int size) { return size > 0; });
            // Let the device plug-in finish the read before the card goes.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const QList<virtualcard::VpcdCard::Exchange> exchanges = card.exchanges();

            fd = parkedPoll(http, path);
            const Clock::time_point removed = Clock::now();
            card.remove();
            const Clock::time_point cleared = pollUntil(http, path, fd, [](int size) { return size == 0; });
            lost.kept();
            if (cycle == 0)
                continue;
            if (!traced) {
                writeTrace(options.trace, exchanges);
                traced = true;
            }
            std::cout << "insert_ms " << msSince(inserted, arrived) << "\nseen_ms " << msSince(seen, arrived)
                      << "\nremove_ms " << msSince(removed, cleared) << std::endl;
        } catch (const std::exception &error) {
            card.remove();
            http.closeAll();
            lost.lost(error);
        }
    }
    if (!traced)
        fail("no cycle succeeded");
    return 0;
}

// --- the same APDUs through PC/SC ----------------------------------------------

struct Pcsc
{
    SCARDCONTEXT context = 0;
    ~Pcsc()
    {
        if (context)
            SCardReleaseContext(context);
    }
};

void check(LONG rv, const char *what)
{
    if (rv != SCARD_S_SUCCESS)
        fail(std::string(what) + ": " + pcsc_stringify_error(rv));
}

std::string findReader(SCARDCONTEXT context, int slot)
{
    DWORD size = 0;
    check(SCardListReaders(context, nullptr, nullptr, &size), "SCardListReaders");
    std::vector<char> names(size);
    check(SCardListReaders(context, nullptr, names.data(), &size), "SCardListReaders");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "Virtual PCD 00 %02d", slot);
    for (const char *name = names.data(); *name; name += std::strlen(name) + 1) {
        if (std::strstr(name, wanted))
            return name;
    }
    fail(std::string("no reader named ") + wanted);
}

// Waits until the reader's state has any of the bits in wanted.
void waitForState(SCARDCONTEXT context, const std::string &reader, DWORD wanted)
{
    SCARD_READERSTATE state{};
    state.szReader = reader.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const Clock::time_point start = Clock::now();
    for (;;) {
        const LONG rv = SCardGetStatusChange(context, 1000, &state, 1);
        if (rv != SCARD_S_SUCCESS && rv != SCARD_E_TIMEOUT)
            check(rv, "SCardGetStatusChange");
        if (state.dwEventState & wanted)
            return;
        if (msSince(start) > 10000)
            fail("the reader did not change its state");
        state.dwCurrentState = state.dwEventState & ~DWORD(SCARD_STATE_CHANGED);
    }
}

std::vector<QByteArray> readTrace(const std::string &file)
{
    std::ifstream in(file);
    std::vector<QByteArray> commands;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            commands.push_back(QByteArray::fromHex(QByteArray::fromStdString(line)));
    }
    if (commands.empty())
        fail("no APDUs in " + file);
    return commands;
}

int runFloor(const Options &options)
{
    const std::vector<QByteArray> commands = readTrace(options.trace);
    virtualcard::VpcdCard card(loadImage(options), quint16(virtualcard::VpcdCard::firstPort + options.slot));
    std::mt19937 phase(cardPhaseSeed);
    LostCycles lost;
    std::unique_ptr<Pcsc> pcsc;
    for (int cycle = 0; cycle <= options.cycles; ++cycle) {
        SCARDHANDLE handle = 0;
        try {
            // A new PC/SC context after a failure: pcscd may have restarted.
            if (!pcsc) {
                pcsc = std::make_unique<Pcsc>();
                check(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &pcsc->context),
                      "SCardEstablishContext");
            }
            const std::string reader = findReader(pcsc->context, options.slot);
            randomPause(phase);
            const Clock::time_point inserted = Clock::now();
            if (!card.insert())
                fail("vpcd did not take the card: is pcscd running?");
            const Clock::time_point seen = Clock::now();
            waitForState(pcsc->context, reader, SCARD_STATE_PRESENT);
            const Clock::time_point present = Clock::now();
            DWORD protocol = 0;
            check(SCardConnect(pcsc->context, reader.c_str(), SCARD_SHARE_SHARED,
                               SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle, &protocol),
                  "SCardConnect");
            const SCARD_IO_REQUEST *pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
            unsigned char answer[4096];
            for (const QByteArray &command : commands) {
                DWORD length = sizeof answer;
                check(SCardTransmit(handle, pci, reinterpret_cast<const unsigned char *>(command.constData()),
                                    DWORD(command.size()), nullptr, answer, &length),
                      "SCardTransmit");
            }
            const Clock::time_point done = Clock::now();
            SCardDisconnect(handle, SCARD_LEAVE_CARD);
            handle = 0;
            card.remove();
            waitForState(pcsc->context, reader, SCARD_STATE_EMPTY);
            lost.kept();
            if (cycle > 0)
                std::cout << "floor_ms " << msSince(inserted, done) << "\nseen_ms " << msSince(seen, done)
                          << "\napdu_ms " << msSince(present, done) << std::endl;
        } catch (const std::exception &error) {
            if (handle)
                SCardDisconnect(handle, SCARD_LEAVE_CARD);
            card.remove();
            pcsc.reset();
            lost.lost(error);
        }
    }
    std::cout << "apdus " << commands.size() << std::endl;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const Options options = parse(argc, argv);
        if (options.mode == "road")
            return runRoad(options);
        if (options.mode == "floor")
            return runFloor(options);
        fail("the mode is road or floor");
    } catch (const std::exception &error) {
        std::cerr << "vumo-bench-cardroad: " << error.what() << std::endl;
        return 1;
    }
}
