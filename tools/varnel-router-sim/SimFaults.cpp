/*
 * Parses each --fault value into a SimFaults field and applies the faults that alter a reply's
 * text. add handles one value per call and builds on earlier calls, so different faults combine
 * and a repeated one takes its last value. applyToBody then edits the body in a fixed order: the
 * missing element, the Bandwidth text, the closing tag. The delay, status, cut and client-list
 * faults are just recorded here, for other code to read.
 */
#include "tools/varnel-router-sim/SimFaults.h"

#include <QRegularExpression>

namespace varnel::routersim {

namespace {

constexpr int kMaxSlowMs = 60000;

// Both bounds are included. The whole text has to be a number, so "12abc" and an empty text give
// nullopt as well as a value out of range.
std::optional<int> wholeNumber(const QString& text, int low, int high)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

bool isElementName(const QString& name)
{
    // applyToBody puts the name unescaped into a regular expression, so brackets, stars and
    // slashes are kept out here. The names are ASCII, which lets toLatin1 store them without loss.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.-]*$"));
    return pattern.match(name).hasMatch();
}

} // namespace

QString SimFaults::helpText()
{
    return QStringLiteral(
        "Faults (--fault NAME[=VALUE], repeatable):\n"
        "  slow[=MS]              every answer waits MS ms (default 3000, at most 60000)\n"
        "  http-error[=CODE]      every answer has HTTP status CODE (default 500)\n"
        "  truncate[=BYTES]       only BYTES of each body are sent (default half), then the close\n"
        "  malformed              the closing root tag of each reply does not match\n"
        "  missing[=ELEMENT]      ELEMENT is left out of every reply (default Status)\n"
        "  bad-bandwidth[=TEXT]   every Bandwidth reads TEXT (default 12abc)\n"
        "  hidden-client          admitted clients never show in the list\n"
        "  sticky-client          a client stays listed after its \"Logged Out\"\n"
        "  time-up                TimeLeft counts up (the seconds online)\n");
}

std::optional<QString> SimFaults::add(const QString& spec)
{
    const qsizetype equals = spec.indexOf(QLatin1Char('='));
    const QString name = equals < 0 ? spec : spec.first(equals);
    // No '=' and an empty value differ: "slow" takes the default of 3000, while "slow=" holds an
    // empty text and is a bad value. Only the first '=' splits, so "bad-bandwidth=a=b" has the
    // value "a=b".
    const std::optional<QString> value = equals < 0 ? std::nullopt : std::optional(spec.sliced(equals + 1));
    const auto bad = [&spec] { return QStringLiteral("--fault %1: bad value.").arg(spec); };
    if (name == u"slow") {
        const auto ms = value ? wholeNumber(*value, 1, kMaxSlowMs) : std::optional(3000);
        if (!ms)
            return bad();
        slowMs = *ms;
    } else if (name == u"http-error") {
        const auto code = value ? wholeNumber(*value, 100, 999) : std::optional(500);
        if (!code)
            return bad();
        httpStatus = *code;
    } else if (name == u"truncate") {
        if (value) {
            const auto bytes = wholeNumber(*value, 0, 1 << 30);
            if (!bytes)
                return bad();
            truncateAt = *bytes;
        } else {
            // An unset truncateAt means no fault and 0 means no body bytes at all, so half needs a
            // mark of its own.
            truncateAt = -1; // half of each body
        }
    } else if (name == u"malformed" && !value) {
        // A fault that takes no value fails its condition when given one, so "malformed=1" falls
        // through to the "no such fault" message.
        malformed = true;
    } else if (name == u"missing") {
        const QString element = value.value_or(QStringLiteral("Status"));
        if (!isElementName(element))
            return bad();
        missingElement = element.toLatin1();
    } else if (name == u"bad-bandwidth") {
        bandwidthText = value.value_or(QStringLiteral("12abc")).toUtf8();
        // applyToBody inserts this text as it stands, where '<' or '&' would change the markup and
        // not just the value. An empty text is refused because an empty field means the fault is
        // off.
        if (bandwidthText.isEmpty() || bandwidthText.contains('<') || bandwidthText.contains('&'))
            return bad();
    } else if (name == u"hidden-client" && !value) {
        hiddenClient = true;
    } else if (name == u"sticky-client" && !value) {
        stickyClient = true;
    } else if (name == u"time-up" && !value) {
        timeCountsUp = true;
    } else {
        return QStringLiteral("--fault %1: no such fault (see --help).").arg(spec);
    }
    return std::nullopt;
}

bool SimFaults::any() const
{
    // truncateAt counts as soon as it is set, so "truncate=0" is a fault too.
    return slowMs || httpStatus || truncateAt || malformed || !missingElement.isEmpty() ||
           !bandwidthText.isEmpty() || hiddenClient || stickyClient || timeCountsUp;
}

QByteArray SimFaults::applyToBody(QByteArray body) const
{
    if (!missingElement.isEmpty()) {
        // The lazy match stops at the first closing tag, so what stands between two such elements
        // is kept. After the name comes a blank, '>' or "/>", so Status does not match StatusText.
        const QString name = QString::fromLatin1(missingElement);
        // The element whole, with whatever it holds (an OnlineUser holds elements of its own).
        const QRegularExpression element(
            QStringLiteral("<%1(?:\\s[^>]*)?>.*?</%1\\s*>|<%1(?:\\s[^>]*)?/>").arg(name),
            QRegularExpression::DotMatchesEverythingOption);
        body = QString::fromUtf8(body).remove(element).toUtf8();
    }
    if (!bandwidthText.isEmpty()) {
        // Only the plain tag without attributes matches. If the step above removed Bandwidth,
        // nothing is left to rewrite.
        static const QRegularExpression bandwidth(QStringLiteral("<Bandwidth>[^<]*</Bandwidth>"));
        body = QString::fromUtf8(body)
                   .replace(bandwidth,
                            QStringLiteral("<Bandwidth>%1</Bandwidth>").arg(QString::fromUtf8(bandwidthText)))
                   .toUtf8();
    }
    if (malformed) {
        // The root closes last, so the last "</" is its closing tag: "<A><B>1</B></A>" becomes
        // "<A><B>1</B></Broken>". A body without a closing tag stays as it is.
        const qsizetype close = body.lastIndexOf("</");
        if (close >= 0) {
            const qsizetype end = body.indexOf('>', close);
            if (end > close)
                body.replace(close, end - close + 1, "</Broken>");
        }
    }
    return body;
}

} // namespace varnel::routersim
