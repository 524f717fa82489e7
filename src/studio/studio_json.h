// The little JSON that the studio answers with: flat objects of text, numbers and base64 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/json_text.h"

namespace vexlume {

std::string Base64Encode(const std::vector<uint8_t>& bytes);
// Nothing when `text` is not base64 (padding optional, no blanks).
std::optional<std::vector<uint8_t>> Base64Decode(const std::string& text);

class JsonObject {
 public:
  void Text(const std::string& key, const std::string& value) { Raw(key, JsonString(value)); }
  void Number(const std::string& key, double value);
  void Flag(const std::string& key, bool value) { Raw(key, value ? "true" : "false"); }
  void Lines(const std::string& key, const std::vector<std::string>& lines);
  void Bytes(const std::string& key, const std::vector<uint8_t>& bytes);
  void Raw(const std::string& key, const std::string& json);
  std::string Close() const { return Text_ + "}"; }

 private:
  std::string Text_ = "{";
};

}  // namespace vexlume
