// The text source: a Source over a document's text (file mode: record files, settings, catalogs),
// whose errors carry "line L column C" with columns counted in bytes. Callers include
// json/json_read.h; most read whole documents through read_text() there.
// Thread rule: a source is used by one thread at a time; the text must outlive it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "json/json_source.h"

namespace mireudam::json {

// A source over one document: drops a leading UTF-8 byte-order mark and allows white space around
// the value. Nesting deeper than 127 arrays or objects fails "recursion limit exceeded".
std::unique_ptr<Source> text_source(std::string_view text);
// After a document's value: fails with "trailing characters" unless only white space is left.
ReadResult<void> finish_text(Source& source);

namespace detail {
// The syntax error a text source gives for the character after its position (what the tokenizer
// reports when a value cannot start there). Any other source gives its error_here().
ReadError text_peek_error(Source& source, ErrorKind kind, std::string message);
}  // namespace detail

}  // namespace mireudam::json
