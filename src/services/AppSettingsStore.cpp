/*
 * Loads the settings once at construction, then writes the whole snapshot back whenever a change
 * is reported. The UID setters and apply() go through persist(), which stores the document and
 * then calls the observer. restore() shares two pieces of state with that path: isRestoring_
 * silences persist(), and lastRestoreOutcome_ tells save() whether the stored document may be
 * replaced.
 */
#include "services/AppSettingsStore.h"

namespace harlune {

using Kind = AppSettingsRestoreOutcome::Kind;

AppSettingsStore::AppSettingsStore(std::shared_ptr<platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {
    restore();
}

AppSettingsSnapshot AppSettingsStore::snapshot() const {
    return {AppSettingsSnapshot::currentSchemaVersion, showAdvancedOutputs_, remoteLoggingEnabled_,
            hasCompletedFirstRun_, previousDefaultOutputUID_, previousDefaultSystemOutputUID_};
}

void AppSettingsStore::setPreviousDefaultOutputUID(std::optional<std::string> uid) {
    // Compared before the move, because afterwards `uid` no longer holds the new value.
    const bool changed = uid != previousDefaultOutputUID_;
    previousDefaultOutputUID_ = std::move(uid);
    persist(changed);
}

void AppSettingsStore::setPreviousDefaultSystemOutputUID(std::optional<std::string> uid) {
    const bool changed = uid != previousDefaultSystemOutputUID_;
    previousDefaultSystemOutputUID_ = std::move(uid);
    persist(changed);
}

void AppSettingsStore::persist(bool changed) {
    // restore() runs through here once per field, and without the isRestoring_ check it would
    // store half-applied documents.
    if (!changed || isRestoring_) return;
    save();
    if (didChange) didChange(snapshot());
}

void AppSettingsStore::save() {
    if (lastRestoreOutcome_.kind == Kind::keptDefaultsFutureSchema) return;
    if (auto bytes = snapshot().encode()) defaults_->set(defaultsKey, std::move(*bytes));
}

void AppSettingsStore::apply(const AppSettingsSnapshot& values) {
    const auto assign = [this](auto& field, const auto& value) {
        const bool changed = field != value;
        field = value;
        persist(changed);
    };
    assign(showAdvancedOutputs_, values.showAdvancedOutputs);
    assign(remoteLoggingEnabled_, values.remoteLoggingEnabled);
    assign(hasCompletedFirstRun_, values.hasCompletedFirstRun);
    assign(previousDefaultOutputUID_, values.previousDefaultOutputUID);
    assign(previousDefaultSystemOutputUID_, values.previousDefaultSystemOutputUID);
}

void AppSettingsStore::restore() {
    isRestoring_ = true;
    const auto stored = defaults_->data(defaultsKey);
    // Read apart from the full decode, so that a document of version 3 is recognised as newer even
    // when its other fields no longer decode.
    const auto version = stored ? AppSettingsSnapshot::decodeSchemaVersion(*stored) : std::nullopt;
    const auto decoded = stored ? AppSettingsSnapshot::decode(*stored) : std::nullopt;
    if (!stored) {
        apply({});
        lastRestoreOutcome_ = {};
    } else if (version && *version > AppSettingsSnapshot::currentSchemaVersion) {
        apply({});
        lastRestoreOutcome_ = AppSettingsRestoreOutcome::futureSchema(*version);
    } else if (!decoded) {
        apply({});
        lastRestoreOutcome_ = {Kind::keptDefaultsDecodeError};
    } else if (decoded->schemaVersion > 1) {
        apply(*decoded);
        lastRestoreOutcome_ = {Kind::appliedFromDisk};
    } else {
        // The older layout did not ask for consent the way this version does: it is not honoured.
        auto migrated = *decoded;
        migrated.remoteLoggingEnabled = false;
        apply(migrated);
        lastRestoreOutcome_ = {Kind::appliedFromDisk};
        // Called directly because persist() is still blocked here. snapshot() stamps version 2, so
        // once this is stored the next start skips the migration and a later consent is kept.
        save();
    }
    isRestoring_ = false;
}

}  // namespace harlune
