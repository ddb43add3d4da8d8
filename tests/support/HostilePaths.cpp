/*
 * Supplies request targets that try to climb out of a document folder, each with the status a
 * server must answer. A test walks hostilePaths() and calls targetFor() on each row to put in the
 * name of its own file.
 */
#include "tests/support/HostilePaths.h"

namespace varnel::test {

// Works on a copy, so the shared table keeps its marker for the next caller. A target without
// {FILE}, such as "/etc/passwd", comes back unchanged.
QByteArray HostilePath::targetFor(const QByteArray& fileAbove) const
{
    return QByteArray(target).replace("{FILE}", fileAbove);
}

const QList<HostilePath>& hostilePaths()
{
    // The statuses follow from decoding once and then counting levels. "%2e%2e" becomes "..",
    // which leaves the folder: 403. "%252e%252e" becomes the literal name "%2e%2e", which does not
    // exist: 404. An absolute-form target counts as a plain path: "http:" and the host are two
    // levels down, so one ".." stays inside (404) and three climb out (403).
    constexpr int kForbidden = 403;
    constexpr int kMissing = 404;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The repeated rows test depth: 200 levels down and 201 up end one above the folder,
    // while 2000 down with none up stays inside.
    static const QList<HostilePath> kPaths = {
        {"dot dot", "/../{FILE}", kForbidden},
        {"dot then dot dot", "/./../{FILE}", kForbidden},
        {"down then up twice", "/sub/../../{FILE}", kForbidden},
        {"dot dots past the root", "/../../../../../../../etc/passwd", kForbidden},
        {"encoded dots", "/%2e%2e/{FILE}", kForbidden},
        {"encoded dots upper case", "/%2E%2E/{FILE}", kForbidden},
        {"one dot encoded", "/.%2e/{FILE}", kForbidden},
        {"other dot encoded", "/%2e./{FILE}", kForbidden},
        {"encoded slash", "/..%2f{FILE}", kForbidden},
        {"encoded slash upper case", "/..%2F{FILE}", kForbidden},
        {"everything encoded", "/%2e%2e%2f{FILE}", kForbidden},
        {"dot encoded dot to passwd", "/.%2e/%2e%2e/%2e%2e/etc/passwd", kForbidden},
        {"double-encoded dots", "/%252e%252e/{FILE}", kMissing},
        {"double-encoded dots and slash", "/%252e%252e%252f{FILE}", kMissing},
        {"double-encoded slash", "/..%252f{FILE}", kMissing},
        {"backslash", "/..\\{FILE}", kForbidden},
        {"encoded backslash", "/..%5c{FILE}", kForbidden},
        {"encoded backslash upper case", "/..%5C{FILE}", kForbidden},
        {"encoded backslashes around dots", "/%5c..%5c{FILE}", kForbidden},
        {"backslashes down and up", "/sub\\..\\..\\{FILE}", kForbidden},
        {"overlong dots", "/%c0%ae%c0%ae/{FILE}", kMissing},
        {"overlong dots and slash", "/%c0%ae%c0%ae%c0%af{FILE}", kMissing},
        {"three-byte overlong dots", "/%e0%80%ae%e0%80%ae/{FILE}", kMissing},
        {"overlong backslash", "/%c1%9c..%c1%9c{FILE}", kMissing},
        {"overlong slash after dots", "/..%c0%af{FILE}", kMissing},
        {"percent-u dots", "/%u002e%u002e/{FILE}", kMissing},
        {"NUL before dots", "/%00../{FILE}", kForbidden},
        {"NUL inside a name", "/index.html%00.png", kForbidden},
        {"NUL at the end", "/../{FILE}%00", kForbidden},
        {"file above at the root", "/{FILE}", kMissing},
        {"file above with doubled slash", "//{FILE}", kMissing},
        {"absolute path with doubled slash", "//etc/passwd", kMissing},
        {"absolute path", "/etc/passwd", kMissing},
        {"absolute-form target", "http://127.0.0.1/../{FILE}", kMissing},
        {"absolute-form target far up", "http://h/../../../{FILE}", kForbidden},
        {"no leading slash", "../{FILE}", kForbidden},
        {"three dots", "/.../{FILE}", kMissing},
        {"dot dot semicolon", "/..;/{FILE}", kMissing},
        {"deep, then one level too far up",
         "/" + QByteArray("a/").repeated(200) + QByteArray("../").repeated(201) + "{FILE}", kForbidden},
        {"five hundred levels up", "/" + QByteArray("../").repeated(500) + "etc/passwd", kForbidden},
        {"very deep inside", "/" + QByteArray("a/").repeated(2000) + "index.html", kMissing},
        {"out and back into the document folder", "/../www/../{FILE}", kForbidden},
    };
    return kPaths;
}

} // namespace varnel::test
