/*
 * Stress the store's ownership of its matching items by adding, replacing and clearing them while
 * receivers of its signals read them. Both tests build their own ApplicationStore from the
 * fixture's services, so they can destroy it at a chosen moment. The first runs many rounds and
 * compares a count of living patients with what the map still holds. The second changes the store
 * from inside its own announcements and reads items afterwards, which needs dropped items to
 * outlive the outermost announcement.
 */
#include "storetestsupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace storetest;

namespace {

// A patient that counts its living copies; the store's copies are its clones.
class CountedPatient : public domain::Patient
{
public:
    explicit CountedPatient(const domain::Patient &patient) : domain::Patient(patient) { ++live; }
    CountedPatient(const CountedPatient &other) : domain::Patient(other) { ++live; }
    ~CountedPatient() override { --live; }
    // Without this override a clone would be a plain domain::Patient and escape the count. The
    // result is a new heap object that its receiver must delete.
    domain::Resource *clone() const override { return new CountedPatient(*this); }

    static int live;
};

int CountedPatient::live = 0;

// Reads everything an item holds, as a view model does.
int readAll(const QMap<QString, domain::Resource *> &items)
{
    int total = 0;
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        domain::Resource *item = it.value();
        total += item->id().size() + int(item->resourceType());
        // A CountedPatient takes the Patient branch, because the cast also matches derived types.
        // Other resource types add only their id and type to the sum.
        if (auto *group = dynamic_cast<domain::Group *>(item))
            total += group->name().size();
        else if (auto *patient = dynamic_cast<domain::Patient *>(item))
            total += patient->name().size() + patient->identifier().size();
    }
    return total;
}

TEST_F(StoreTest, DroppedItemsAreFreedAfterEveryReaderIsDone)
{
    repository.addProfile(QStringLiteral("profile-a"), QStringLiteral("Practice A"));
    repository.addProfile(QStringLiteral("profile-b"), QStringLiteral("Practice B"));
    auto owned = std::make_unique<ApplicationStore>(configurationService, repository, settingService, applicationModel);
    ApplicationStore &subject = *owned;

    long long read = 0;
    QObject::connect(&subject, &ApplicationStore::matchingItemsChanged,
                     [&](QMap<QString, domain::Resource *> items) { read += readAll(items); });
    QObject::connect(&subject, &ApplicationStore::previewItemChanged, [&](domain::Resource *item) {
        if (item)
            read += item->id().size();
    });

    for (int round = 0; round < 10000; ++round) {
        // Since 37 and 3 share no factor, each id turns up both as a patient and as a group:
        // item-0 is a patient in round 0 and a group in round 37. Items are thus replaced by ones
        // of another type too.
        const QString id = QStringLiteral("item-%1").arg(round % 37);
        if (round % 3 == 0) {
            // The temporary counts itself in live only until this statement ends, so it doesn't
            // disturb the comparison after the loop.
            subject.addItem(id, CountedPatient(patientWith(id, QStringLiteral("Patient %1").arg(round))));
        } else {
            subject.dispatch(Actions::addMatchingUserProfile(id, groupWith(id, QStringLiteral("Group %1").arg(round))));
        }
        if (round % 5 == 0)
            subject.dispatch(Actions::previewItem(id));
        if (round % 250 == 0)
            subject.dispatch(Actions::clearPatient());
    }
    EXPECT_GT(read, 0);

    // Only the patients still in the map are alive: nothing dropped piles up.
    int held = 0;
    for (int index = 0; index < 37; ++index) {
        if (dynamic_cast<CountedPatient *>(subject.getItemById(QStringLiteral("item-%1").arg(index))))
            ++held;
    }
    EXPECT_GT(held, 0);
    // A clone that was dropped but not yet deleted would make live larger than held.
    EXPECT_EQ(CountedPatient::live, held);

    owned.reset();
    EXPECT_EQ(CountedPatient::live, 0);
}

TEST_F(StoreTest, ItemsDroppedByANestedChangeStayReadableForTheOuterReceiver)
{
    auto owned = std::make_unique<ApplicationStore>(configurationService, repository, settingService, applicationModel);
    ApplicationStore &subject = *owned;
    subject.addItem(QStringLiteral("patient-1"), patientWith("patient-1", "Muster"));

    // The first receiver chooses the patient while the map is being announced,
    // which rebuilds and drops every item; the second still reads its copy.
    bool chosen = false;
    QObject::connect(&subject, &ApplicationStore::matchingItemsChanged, [&](QMap<QString, domain::Resource *>) {
        if (!chosen) {
            // Set before the dispatch, because the dispatch announces the map again and re-enters
            // this receiver; set afterwards, the calls would nest without end.
            chosen = true;
            subject.dispatch(Actions::setItem("patient-1"));
        }
    });
    int read = 0;
    QObject::connect(&subject, &ApplicationStore::matchingItemsChanged,
                     [&](QMap<QString, domain::Resource *> items) { read += readAll(items); });
    QObject::connect(&subject, &ApplicationStore::previewItemChanged, [&](domain::Resource *item) {
        // Replacing the previewed item while its announcement runs.
        subject.addItem(item->id(), patientWith(item->id(), "Replaced"));
        // The item is read after addItem has replaced it under the same id, so the pointer must
        // stay valid until this receiver returns.
        read += item->id().size() + dynamic_cast<domain::Patient *>(item)->name().size();
    });

    subject.addItem(QStringLiteral("patient-2"), patientWith("patient-2", "Beispiel"));
    subject.dispatch(Actions::addMatchingUserProfile("patient-3", groupWith("patient-3", "Practice")));
    subject.addItem(QStringLiteral("patient-4"), patientWith("patient-4", "Test"));
    subject.dispatch(Actions::previewItem("patient-4"));

    EXPECT_TRUE(chosen);
    EXPECT_GT(read, 0);
    // Locals die in reverse order, so without this reset the store would outlive chosen and read,
    // which its connected lambdas hold by reference.
    owned.reset();
}

} // namespace
