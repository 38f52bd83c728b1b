// The setup's one way of writing a line: a write-line statement on the output stream, checked
// as every write of the setup is.
#include "setup/setup.h"
#include "text/text_stream.h"

void write_line(StrView text) {
    text_write_str(output_stream, text);
    text_writeln_end(output_stream);
    io_check();
}
