// Records decoded field by field as one line of text: `name=value ...` or a
// JSON object with the field names of the record tables.
//
// Texts are written as JSON strings in both forms. GAB's texts are single
// bytes (code page 437), so each byte stands for the character of the same
// code: printable ASCII as itself, '"' and '\' escaped, every other byte as
// \u00XX. A reader that maps each character back to its code gets the
// bytes exactly.
#pragma once

#include <string>
#include <string_view>

#include "conference/work_files.h"

namespace tandem::gabsim {

enum class Form { kPlain, kJson };

std::string JsonString(std::string_view bytes);
// The same escapes without the quotes, for plain lines: printable ASCII as
// itself, '\' as "\\", every other byte as \u00XX, so that no byte of a
// file reaches the terminal as a control.
std::string SafeText(std::string_view bytes);

// `slot` first, then every MessageRecord field in table order.
std::string DescribeMessage(std::uint32_t slot, const MessageRecord& record, Form form);
// `node` first, then every NodeRecord field in table order.
std::string DescribeNode(std::uint16_t node, const NodeRecord& record, Form form);

}  // namespace tandem::gabsim
