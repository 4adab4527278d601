// Any bytes as the text of a link that a web page opens ("vumo://..."):
// taken as the application takes it (a URL in tolerant mode, the scheme
// checked) and dispatched to the store, up to the authorisation code or the
// error it announces. Never a crash, a hang or a leak; what is announced
// came from the link's query.
#include "support/fuzzsupport.h"

#include "fuzzreach.h"

#include <VumoUILib/actions.h>
#include <VumoUILib/applicationstore.h>
#include <VumoUILib/configurationrepository.h>
#include <VumoUILib/configurationservice.h>
#include <VumoUILib/model/applicationmodel.h>
#include <VumoUILib/settingservice.h>

#include <QUrl>

#include <cstdint>

using namespace fuzzsupport;

namespace {

ApplicationStore *store;
QString query;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    initialize(argc, argv);
    auto *repository = new ConfigurationRepository(nullptr, nullptr);
    auto *service = new ConfigurationService(*repository);
    store = new ApplicationStore(*service, *repository, *new SettingService, *new ApplicationModel);
    QObject::connect(store, &ApplicationStore::newADSwissAuthCode, [](const QString &code, const QString &state) {
        check(!code.isEmpty() && !state.isEmpty() && query.contains(code) && query.contains(state),
              "code and state come from the query");
    });
    QObject::connect(store, &ApplicationStore::errorADSwissAuthCode, [](const QString &error) {
        check(!error.isEmpty() && query.contains(error), "the error comes from the query");
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QUrl url(text, QUrl::TolerantMode);
    if (url.scheme() != QLatin1String("vumo"))
        return 0;
    query = url.query();
    fuzzreach::reached();
    store->dispatch(Actions::handleCustomUrl(url));
    settle();
    return 0;
}
