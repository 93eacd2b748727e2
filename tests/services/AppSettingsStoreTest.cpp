/*
 * Checks that AppSettingsStore restores its settings from in-memory defaults, writes them back
 * after a change and reports the change through didChange. A table takes many stored forms through
 * the same steps: seed, construct, compare outcome and snapshot, then flip one switch and look at
 * what is stored. The other tests cover calls that change nothing, a UID that has no JSON form and
 * the text form of the outcome. No clock is involved, as the UID setters write before they return.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/defaults/InMemoryUserDefaults.h"
#include "services/AppSettingsStore.h"

using namespace harlune;
using platform::DefaultsData;
using Kind = AppSettingsRestoreOutcome::Kind;

namespace {

DefaultsData bytes(std::string_view text) { return DefaultsData(text.begin(), text.end()); }

// The store shares the defaults, and its callback appends to changes, so the fixture has to
// outlive the store made from it.
struct Fixture {
    std::shared_ptr<platform::InMemoryUserDefaults> defaults = std::make_shared<platform::InMemoryUserDefaults>();
    std::vector<AppSettingsSnapshot> changes;

    std::unique_ptr<AppSettingsStore> makeStore() {
        auto store = std::make_unique<AppSettingsStore>(defaults);
        // Attached after construction, so a rewrite made during the restore does not end up in
        // changes. The table test relies on this when it expects exactly one entry after its own
        // change.
        store->didChange = [this](const AppSettingsSnapshot& snapshot) { changes.push_back(snapshot); };
        return store;
    }
    std::optional<DefaultsData> stored() const { return defaults->data(AppSettingsStore::defaultsKey); }
    // Gives nullopt when no document is stored, so a comparison with a snapshot fails cleanly
    // instead of dereferencing nothing.
    std::optional<AppSettingsSnapshot> storedSnapshot() const {
        const auto data = stored();
        return data ? AppSettingsSnapshot::decode(*data) : std::nullopt;
    }
};

// The leading 2 is the schema version, which a restored snapshot carries even when the document it
// came from was version 1.
AppSettingsSnapshot settings(bool advanced, bool consent, bool firstRun, std::optional<std::string> output = {},
                             std::optional<std::string> systemOutput = {}) {
    return {2, advanced, consent, firstRun, std::move(output), std::move(systemOutput)};
}

}  // namespace

// Every restore outcome, and what the first change afterwards writes.
TEST(AppSettingsStore, RestoresEachStoredFormAndPersistsTheNextChange) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        AppSettingsRestoreOutcome outcome;
        AppSettingsSnapshot restored;
        // True where restoring itself writes, which is expected for documents older than version
        // 2. The other rows leave it out.
        bool rewrittenAtRestore = false;
    };
    const AppSettingsRestoreOutcome fresh{Kind::appliedFresh}, fromDisk{Kind::appliedFromDisk},
        decodeError{Kind::keptDefaultsDecodeError};
    const AppSettingsSnapshot defaults;
    // The version decides before any other field is looked at: 12345678901, too large for 32 bits,
    // is a newer schema even though its switch holds text, while the same kind of mistake in
    // version 2 is a decode error. 3.0 counts as 3, but 2.7, true and "2" are no versions. In the
    // version 1 row the logging consent falls back to false while the first-run flag and the UID
    // are kept.
    const Case cases[] = {
        {"nothing stored", std::nullopt, fresh, defaults},
        {"version 2",
         R"({"schemaVersion":2,"showAdvancedOutputs":true,"remoteLoggingEnabled":true,"hasCompletedFirstRun":true,)"
         R"("previousDefaultOutputUID":"out","previousDefaultSystemOutputUID":"alert"})",
         fromDisk, settings(true, true, true, "out", "alert")},
        {"version 2, nothing else", R"({"schemaVersion":2})", fromDisk, defaults},
        {"null is absent", R"({"schemaVersion":2,"showAdvancedOutputs":null,"previousDefaultOutputUID":null})",
         fromDisk, defaults},
        {"version 1: consent not honoured, rewritten at once",
         R"({"schemaVersion":1,"remoteLoggingEnabled":true,"hasCompletedFirstRun":true,"previousDefaultOutputUID":"out"})",
         fromDisk, settings(false, false, true, "out"), true},
        {"version 0 is older too", R"({"schemaVersion":0,"remoteLoggingEnabled":true})", fromDisk, defaults, true},
        {"newer version", R"({"schemaVersion":3,"showAdvancedOutputs":true,"somethingNew":[1,2]})",
         AppSettingsRestoreOutcome::futureSchema(3), defaults},
        {"newer version with fields this program cannot read", R"({"schemaVersion":12345678901,"showAdvancedOutputs":"x"})",
         AppSettingsRestoreOutcome::futureSchema(12345678901), defaults},
        {"no schemaVersion", R"({"showAdvancedOutputs":true})", decodeError, defaults},
        {"not JSON", "settings, but not as you know them", decodeError, defaults},
        {"not an object", R"([{"schemaVersion":2}])", decodeError, defaults},
        {"JSON null", "null", decodeError, defaults},
        {"schemaVersion with a fraction", R"({"schemaVersion":2.7})", decodeError, defaults},
        {"schemaVersion written as a whole real", R"({"schemaVersion":3.0})", AppSettingsRestoreOutcome::futureSchema(3),
         defaults},
        {"schemaVersion as a boolean", R"({"schemaVersion":true})", decodeError, defaults},
        {"schemaVersion as text", R"({"schemaVersion":"2"})", decodeError, defaults},
        {"schemaVersion null", R"({"schemaVersion":null,"showAdvancedOutputs":true})", decodeError, defaults},
        {"switch as a number", R"({"schemaVersion":2,"showAdvancedOutputs":1})", decodeError, defaults},
        {"switch as text", R"({"schemaVersion":2,"remoteLoggingEnabled":"true"})", decodeError, defaults},
        {"UID as a number", R"({"schemaVersion":2,"previousDefaultSystemOutputUID":42})", decodeError, defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        if (c.stored) fixture.defaults->set(AppSettingsStore::defaultsKey, bytes(*c.stored));
        // Taken after seeding and before the store exists, so the difference checked below is what
        // the restore itself wrote.
        const int writesBefore = fixture.defaults->writeCount();
        const auto storedBefore = fixture.stored();

        auto store = fixture.makeStore();
        EXPECT_EQ(store->lastRestoreOutcome(), c.outcome);
        EXPECT_EQ(store->snapshot(), c.restored);
        EXPECT_FALSE(store->isRestoring());
        EXPECT_EQ(fixture.defaults->writeCount() - writesBefore, c.rewrittenAtRestore ? 1 : 0);
        if (c.rewrittenAtRestore) {
            EXPECT_EQ(fixture.storedSnapshot(), store->snapshot());
            // Looks at the raw JSON as well, because comparing snapshots could not show whether
            // the consent was cleared in the stored text or just while reading it.
            const auto document = nlohmann::json::parse(*fixture.stored());
            EXPECT_EQ(document["schemaVersion"], 2);
            EXPECT_EQ(document["remoteLoggingEnabled"], false);
        } else {
            // Holds for unreadable documents too: they stay in place, byte for byte, until the
            // first change.
            EXPECT_EQ(fixture.stored(), storedBefore);
        }

        // Flips the switch instead of setting a fixed value, so this is a real change both in rows
        // restored with true and in those restored with false.
        store->setShowAdvancedOutputs(!store->showAdvancedOutputs());
        store->persist(true);
        // The setter and persist(true) together have to give one report, not two.
        ASSERT_EQ(fixture.changes.size(), 1u);
        EXPECT_EQ(fixture.changes[0], store->snapshot());
        if (c.outcome.kind == Kind::keptDefaultsFutureSchema) {
            EXPECT_EQ(fixture.stored(), storedBefore) << "a newer program's document is never overwritten";
            // With a newer document in place changes still work in memory: the observer hears of
            // this one too, but nothing is stored.
            store->setPreviousDefaultOutputUID("other");
            EXPECT_EQ(fixture.changes.size(), 2u);
            EXPECT_EQ(fixture.stored(), storedBefore);
        } else {
            // In the rows with an unreadable document, this first change has replaced it.
            EXPECT_EQ(fixture.storedSnapshot(), store->snapshot());
        }
    }
}

TEST(AppSettingsStore, WritesAndReportsOnlyRealChangesOfTheSavedUids) {
    Fixture fixture;
    auto store = fixture.makeStore();
    // Neither this call on untouched settings nor the next one, which sets an absent UID to
    // absent, may write or report.
    store->persist(false);
    store->setPreviousDefaultOutputUID(std::nullopt);  // absent to absent
    EXPECT_EQ(fixture.defaults->writeCount(), 0);
    EXPECT_TRUE(fixture.changes.empty());

    store->setPreviousDefaultOutputUID("speakers");
    store->setPreviousDefaultSystemOutputUID("alerts");
    // The two UIDs are written separately, one write for each setter.
    EXPECT_EQ(fixture.defaults->writeCount(), 2);
    store->setPreviousDefaultOutputUID("speakers");  // same text
    EXPECT_EQ(fixture.defaults->writeCount(), 2);
    EXPECT_EQ(fixture.changes.size(), 2u);

    store->setPreviousDefaultOutputUID(std::nullopt);
    EXPECT_EQ(fixture.changes.size(), 3u);
    const auto document = nlohmann::json::parse(*fixture.stored());
    // A cleared UID is left out of the document instead of being written as null. Five keys
    // remain: schemaVersion, the three switches and the system output UID.
    EXPECT_FALSE(document.contains("previousDefaultOutputUID"));
    EXPECT_EQ(document["previousDefaultSystemOutputUID"], "alerts");
    EXPECT_EQ(document.size(), 5u);
}

// A UID that is not valid UTF-8 cannot be written as JSON: the stored document stays as it was,
// the observer still hears of the change.
TEST(AppSettingsStore, ChangeThatCannotBeEncodedWritesNothingButIsStillReported) {
    Fixture fixture;
    auto store = fixture.makeStore();
    store->setPreviousDefaultOutputUID("speakers");
    const auto before = fixture.stored();
    store->setPreviousDefaultOutputUID(std::string("bad\xff"));
    EXPECT_EQ(fixture.stored(), before);
    // ASSERT guards the index below. The first report is for speakers and the second for the UID
    // that could not be stored, so from here on memory and the stored document differ.
    ASSERT_EQ(fixture.changes.size(), 2u);
    EXPECT_EQ(fixture.changes[1].previousDefaultOutputUID, std::string("bad\xff"));
}

// Only the newer-schema outcome adds something to its name, the version in parentheses.
TEST(AppSettingsRestoreOutcome, TextFormIsTheCaseName) {
    EXPECT_EQ(AppSettingsRestoreOutcome::futureSchema(3).toString(), "keptDefaultsFutureSchema(3)");
    EXPECT_EQ(AppSettingsRestoreOutcome{Kind::appliedFresh}.toString(), "appliedFresh");
    EXPECT_EQ(AppSettingsRestoreOutcome{Kind::appliedFromDisk}.toString(), "appliedFromDisk");
    EXPECT_EQ(AppSettingsRestoreOutcome{Kind::keptDefaultsDecodeError}.toString(), "keptDefaultsDecodeError");
}
