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

    virtual std::optional<DefaultsValue> value(const std::string& key) const = 0;
    virtual void set(const std::string& key, DefaultsValue value) = 0;
    virtual void remove(const std::string& key) = 0;

    // The value under `key` when it has that type; none when missing or of another type.
    std::optional<DefaultsData> data(const std::string& key) const { return typed<DefaultsData>(key); }
    std::optional<std::string> string(const std::string& key) const { return typed<std::string>(key); }
    std::optional<bool> boolean(const std::string& key) const { return typed<bool>(key); }

    // The application's own store: the file-backed domain "org.fenwold.harlune", made on first use.
    static std::shared_ptr<UserDefaults> standard();

private:
    template <typename T>
    std::optional<T> typed(const std::string& key) const {
        auto stored = value(key);
        if (!stored || !std::holds_alternative<T>(*stored)) return std::nullopt;
        return std::get<T>(std::move(*stored));
    }
};

}  // namespace harlune::platform
