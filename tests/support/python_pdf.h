#pragma once

namespace vellumark::test {

/// The tail of a Python script that makes a test document: it writes the bodies in `objects`,
/// numbered from 1, to the file `name` with a classic cross-reference table and a trailer whose
/// /Root is object 1. A script sets both and then appends these lines.
constexpr char kWritePdfPython[] = R"(
out = bytearray(b'%PDF-1.7\n')
offsets = []
for i, body in enumerate(objects, 1):
    offsets.append(len(out)); out += b'%d 0 obj\n' % i + body + b'\nendobj\n'
xref = len(out)
out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
for o in offsets: out += b'%010d 00000 n \n' % o
out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
open(name, 'wb').write(out)
)";

}  // namespace vellumark::test
