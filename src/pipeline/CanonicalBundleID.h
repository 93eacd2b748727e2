#pragma once

#include <string>

namespace harlune {

// The identifier of the application a helper process belongs to, read from its own identifier:
// well-known helper suffixes (".helper", ".Renderer", ".WebContent", ...) are stripped, exactly and
// case-sensitively, again and again while at least three non-empty dot-separated parts remain.
// "com.example.Player.Helper.Renderer" gives "com.example.Player"; "com.example.helper" stays.
std::string canonicalBundleID(const std::string& bundleID);

}  // namespace harlune
