#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace harlune::platform {

using DefaultsData = std::vector<std::uint8_t>;
// The value types a defaults store keeps apart: binary data, text and a flag.
using DefaultsValue = std::variant<DefaultsData, std::string, bool>;

// A per-user key-value store of typed values. Every implementation is safe to use from any thread.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // A key holding a NUL character is never stored (it would be cut short there), so it is never
    // found and removes nothing.
    std::optional<DefaultsValue> value(const std::string& key) const {
        if (holdsNul(key)) return std::nullopt;
        return fetch(key);
    }
    // Stores `value` under `key`; false when it is refused and nothing changed: a key or a text
    // holding a NUL character, or a value the store cannot keep (a file store refuses one that
    // would take its file beyond what it reads back).
    bool set(const std::string& key, DefaultsValue value) {
        const auto* text = std::get_if<std::string>(&value);
        if (holdsNul(key) || (text && holdsNul(*text))) return false;
        return store(key, std::move(value));
    }
    void remove(const std::string& key) {
        if (!holdsNul(key)) erase(key);
    }

    // The value under `key` when it has that type; none when missing or of another type.
    std::optional<DefaultsData> data(const std::string& key) const { return typed<DefaultsData>(key); }
    std::optional<std::string> string(const std::string& key) const { return typed<std::string>(key); }
    std::optional<bool> boolean(const std::string& key) const { return typed<bool>(key); }

    // The application's own store: the file-backed domain "org.fenwold.harlune", made on first use.
    static std::shared_ptr<UserDefaults> standard();

private:
    static bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

    // What the store does, for keys and texts without a NUL character.
    virtual std::optional<DefaultsValue> fetch(const std::string& key) const = 0;
    virtual bool store(const std::string& key, DefaultsValue value) = 0;
    virtual void erase(const std::string& key) = 0;

    template <typename T>
    std::optional<T> typed(const std::string& key) const {
        auto stored = value(key);
        if (!stored || !std::holds_alternative<T>(*stored)) return std::nullopt;
        return std::get<T>(std::move(*stored));
    }
};

}  // namespace harlune::platform
