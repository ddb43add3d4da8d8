#pragma once

#include <QByteArray>
#include <QList>

namespace varnel::test {

// A spelling of a request target that tries to reach a file outside the document folder. "{FILE}"
// stands for the name of a file in the folder just above the document folder.
struct HostilePath
{
    const char* name;
    QByteArray target;
    int status; // 403 when the path leaves the document folder, 404 when it names nothing inside it

    // The target with {FILE} filled in.
    QByteArray targetFor(const QByteArray& fileAbove) const;
};

// The one table of hostile spellings: the listener's test and the whole-program traversal test both run
// every row, so the two cannot drift apart.
const QList<HostilePath>& hostilePaths();

} // namespace varnel::test
