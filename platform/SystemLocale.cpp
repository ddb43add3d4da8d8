#include "platform/SystemLocale.h"

#include <clocale>
#include <langinfo.h>

namespace varnel {

std::optional<SystemLocale> SystemLocale::fromEnvironment()
{
    // A locale object of its own: setlocale() would change the whole process.
    const locale_t locale = newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "", locale_t{});
    if (locale == locale_t{})
        return std::nullopt;
    SystemLocale result{QByteArray(nl_langinfo_l(T_FMT, locale)),
                        QByteArray(nl_langinfo_l(T_FMT_AMPM, locale)),
                        QByteArray(nl_langinfo_l(AM_STR, locale)), QByteArray(nl_langinfo_l(PM_STR, locale)),
                        QByteArray(nl_langinfo_l(RADIXCHAR, locale))};
    freelocale(locale);
    return result;
}

} // namespace varnel
