// One keystroke in the search bar, as far as the profiles go: the store
// reduces SET_INPUT and the configuration repository offers every profile
// whose name contains the text as a matching user, with 10, 100 and 1,000
// profiles; beside a bare case-insensitive scan of the same names (the
// floor).
#include <VumoUILib/applicationstore.h>
#include <VumoUILib/configurationrepository.h>
#include <VumoUILib/configurationservice.h>
#include <VumoUILib/model/applicationmodel.h>
#include <VumoUILib/settingservice.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {

const QStringList familyNames{"Müller", "Meier", "Schmid", "Keller", "Weber", "Huber", "Schneider", "Steiner",
                              "Fischer", "Gerber"};
// Two keystrokes in turn, so the store sees a new text every time.
const QString typed[] = {QStringLiteral("mü"), QStringLiteral("mül")};

QString profileName(int index)
{
    return QStringLiteral("Dr %1 %2").arg(familyNames.at(index % familyNames.size())).arg(index);
}

// The store and the repository as the composition root wires them, with
// the profiles in memory only.
struct Wiring
{
    explicit Wiring(int profiles)
    {
        for (int i = 0; i < profiles; ++i) {
            ConfigurationProfile profile;
            profile.name = profileName(i);
            Credential zsr;
            zsr.setType(Credential::Identifier);
            zsr.setService(QStringLiteral("VeKa"));
            zsr.setPrimaryId(QStringLiteral("Z%1").arg(i, 6, 10, QLatin1Char('0')));
            profile.credentials.append(zsr);
            repository.addExistingProfile(QStringLiteral("p%1").arg(i, 5, 10, QLatin1Char('0')), profile);
        }
    }

    SettingService settingService;
    ApplicationModel applicationModel;
    ConfigurationService configurationService{repository};
    ApplicationStore store{configurationService, repository, settingService, applicationModel};
    ConfigurationRepository repository{&store, nullptr};
};

void Keystroke_Repository(benchmark::State &state)
{
    Wiring wiring(int(state.range(0)));
    int turn = 0;
    for (auto _ : state)
        wiring.store.dispatch(Actions::setInput(typed[turn++ % 2]));
}

void Keystroke_Floor(benchmark::State &state)
{
    QStringList names;
    for (int i = 0; i < state.range(0); ++i)
        names << profileName(i);
    int turn = 0;
    for (auto _ : state) {
        const QString &text = typed[turn++ % 2];
        int matches = 0;
        for (const QString &name : names)
            matches += name.contains(text, Qt::CaseInsensitive) ? 1 : 0;
        benchmark::DoNotOptimize(matches);
    }
}

} // namespace

BENCHMARK(Keystroke_Repository)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Keystroke_Floor)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // The repository makes its profiles folder under the data location.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    QCoreApplication application(argc, argv);
    // The work, not the terminal: debug lines are off as in a shipped build.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
