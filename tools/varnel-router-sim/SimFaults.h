#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnel::routersim {

// The ways --fault NAME[=VALUE] makes the simulator misbehave, so each router check can be seen firing.
struct SimFaults
{
    int slowMs = 0;                      // slow: every answer waits this long
    int httpStatus = 0;                  // http-error: every answer has this status (its body unchanged)
    std::optional<qsizetype> truncateAt; // truncate: only this many body bytes are sent, then the close
    bool malformed = false;              // malformed: the closing root tag does not match
    QByteArray missingElement;           // missing: this element is left out of every reply
    QByteArray bandwidthText;            // bad-bandwidth: every Bandwidth reads this
    bool hiddenClient = false;           // hidden-client: admitted clients never show in the list
    bool stickyClient = false;           // sticky-client: a logged-out client stays listed
    bool timeCountsUp = false;           // time-up: TimeLeft counts the seconds online instead

    // One --fault value; the error text when it names no fault or has a bad value.
    std::optional<QString> add(const QString& spec);
    // For --help: one line per fault.
    static QString helpText();
    bool any() const;

    // The reply body as the faults turn it.
    QByteArray applyToBody(QByteArray body) const;
};

} // namespace varnel::routersim
