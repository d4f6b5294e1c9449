// A datagram received by the identification check, for a query whose id the first two bytes give: no crash, a log
// that ends its line, and the three fields left alone unless the answer is taken. A taken answer's field holds "None",
// the text of its key's value, or nothing when that value has no text (an object or a list).
#include "fuzzsupport.h"

#include "diagnostics/blackanswer.h"

#include <QtGlobal>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool silenced = (Fuzz::silenceMessages(), true);
    Q_UNUSED(silenced);
    if (size < 2)
        return 0;
    const quint16 id = quint16((data[0] << 8) | data[1]);
    const QByteArray datagram(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));
    BlackTestResult result;
    QString log;
    const bool taken = readBlackAnswer(datagram, id, &result, &log);
    Fuzz::check(log.endsWith(QLatin1Char('\n')));
    if (taken)
        Fuzz::check(log.startsWith(QLatin1String("black."))
            && log.contains(QLatin1String(" p:") + result.p + QLatin1String(",ip") + result.ip + QLatin1String(", t:")
                + result.t + QLatin1Char('\n')));
    else
        Fuzz::check(result.p.isNull() && result.ip.isNull() && result.t.isNull());
    return 0;
}
