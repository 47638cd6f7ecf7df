/*
 * Turns a node or message record into one line of text. Describe walks a field table and appends
 * each value, as an escaped string or a number; the two public functions supply the key, the raw
 * bytes and the table. Escaped does the byte work for both string forms.
 */
#include "gabsim/records_text.h"

#include <cstdio>

namespace tandem::gabsim {
namespace {

template <std::size_t N>
std::string Describe(const char* keyName, std::uint32_t key, const std::uint8_t* record,
                     const Field (&fields)[N], Form form) {
  bool json = form == Form::kJson;
  std::string line = json ? "{" : "";
  auto add = [&](const char* name, const std::string& value) {
    // A JSON line already holds "{", so length 1 means no field yet; a plain line starts at 0.
    if (line.size() > (json ? 1u : 0u)) line += json ? "," : " ";
    line += json ? JsonString(name) + ":" : std::string(name) + "=";
    line += value;
  };
  add(keyName, std::to_string(key));
  for (const Field& field : fields) {
    add(field.name, field.kind == FieldKind::kText ? JsonString(GetText(record, field).View())
                                                   : std::to_string(GetNumber(record, field)));
  }
  if (json) line += "}";
  return line;
}

}  // namespace

namespace {

std::string Escaped(std::string_view bytes, bool quoted) {
  std::string out;
  for (char c : bytes) {
    // Where char is signed, E9 would be negative and print as ffffffe9 instead of 00e9.
    auto code = static_cast<unsigned char>(c);
    if ((quoted && c == '"') || c == '\\') {
      out += '\\';
      out += c;
    } else if (code >= 0x20 && code < 0x7F) {
      out += c;
    } else {
      // The escape needs 7 bytes: backslash, u, four digits and the NUL.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
      out += escaped;
    }
  }
  return out;
}

}  // namespace

std::string JsonString(std::string_view bytes) { return "\"" + Escaped(bytes, true) + "\""; }

std::string SafeText(std::string_view bytes) { return Escaped(bytes, false); }

std::string DescribeMessage(std::uint32_t slot, const MessageRecord& record, Form form) {
  return Describe("slot", slot, record.data(), MessageField::kAll, form);
}

std::string DescribeNode(std::uint16_t node, const NodeRecord& record, Form form) {
  return Describe("node", node, record.data(), NodeField::kAll, form);
}

}  // namespace tandem::gabsim
