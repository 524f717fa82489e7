#include "studio/studio_json.h"

#include <cmath>
#include <cstdio>

namespace vexlume {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(const std::vector<uint8_t>& bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t group = uint32_t{bytes[i]} << 16 | (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return text;
}

std::optional<std::vector<uint8_t>> Base64Decode(const std::string& text) {
  std::string body = text;
  while (!body.empty() && body.back() == '=') body.pop_back();
  if (body.size() % 4 == 1 || text.size() - body.size() > 2) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(body.size() * 3 / 4);
  uint32_t group = 0;
  int bits = 0;
  for (const char c : body) {
    const int sextet = SextetOf(c);
    if (sextet < 0) return std::nullopt;
    group = (group << 6) | uint32_t(sextet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(uint8_t(group >> bits));
    }
  }
  return bytes;
}

void JsonObject::Number(const std::string& key, double value) {
  char text[40];
  if (!std::isfinite(value)) value = 0;
  std::snprintf(text, sizeof text, "%.17g", value);
  Raw(key, text);
}

void JsonObject::Lines(const std::string& key, const std::vector<std::string>& lines) {
  std::string json = "[";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) json += ',';
    json += JsonString(lines[i]);
  }
  Raw(key, json + "]");
}

void JsonObject::Bytes(const std::string& key, const std::vector<uint8_t>& bytes) {
  std::string json(1, '"');
  json += Base64Encode(bytes);
  json += '"';
  Raw(key, json);
}

void JsonObject::Raw(const std::string& key, const std::string& json) {
  if (Text_.size() > 1) Text_ += ',';
  Text_ += JsonString(key);
  Text_ += ':';
  Text_ += json;
}

}  // namespace vexlume
