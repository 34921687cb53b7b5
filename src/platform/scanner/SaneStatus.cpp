#include "platform/scanner/SaneStatus.h"

#include <sane/sane.h>

#include <QStringList>

namespace jh {

namespace {

struct StatusText {
    int status;
    // SANE's own texts for the status ("|" between spellings of different
    // versions of the library).
    const char* english;
    const char* chinese;
};

// SANE's header names these two only in a block it leaves out, "for later
// versions"; some backends return them all the same, and libraries that do
// not know them call them "Unknown SANE status code 12".
constexpr int kWarmingUp = 12;
constexpr int kLockedForTransport = 13;

// Every status of SANE's header, and the two above.
constexpr StatusText kStatuses[] = {
    {SANE_STATUS_GOOD, "Success", "成功"},
    {SANE_STATUS_UNSUPPORTED, "Operation not supported", "扫描仪不支持这项操作"},
    {SANE_STATUS_CANCELLED, "Operation was canceled|Operation was cancelled", "操作已取消"},
    {SANE_STATUS_DEVICE_BUSY, "Device busy", "扫描仪正忙，请稍后再试"},
    {SANE_STATUS_INVAL, "Invalid argument", "扫描仪不接受这个请求（没有这台扫描仪，或设置无效）"},
    {SANE_STATUS_EOF, "End of file reached", "扫描仪的数据已经读完"},
    {SANE_STATUS_JAMMED, "Document feeder jammed", "进纸器卡纸"},
    {SANE_STATUS_NO_DOCS, "Document feeder out of documents", "进纸器中没有纸"},
    {SANE_STATUS_COVER_OPEN, "Scanner cover is open", "扫描仪的盖子开着"},
    {SANE_STATUS_IO_ERROR, "Error during device I/O", "与扫描仪通信时出错"},
    {SANE_STATUS_NO_MEM, "Out of memory", "内存不足"},
    {SANE_STATUS_ACCESS_DENIED, "Access to resource has been denied", "没有使用这台扫描仪的权限"},
    {kWarmingUp, "Lamp not ready, please retry", "扫描仪的灯管还没有预热好，请稍后再试"},
    {kLockedForTransport, "Scanner mechanism locked for transport", "扫描仪的运输锁还锁着，请先打开"},
};

// Letters and digits only, in lower case: "Device busy." reads as SANE's
// "Device busy".
QString plain(const QString& text) {
    QString out;
    for (const QChar c : text)
        if (c.isLetterOrNumber()) out += c.toLower();
    return out;
}

// The original says nothing the Chinese does not: it is one of the
// status's standard texts, or the library's name for a number it does not
// know.
bool addsNothing(int status, const QString& original, const char* english) {
    const QString said = plain(original);
    if (said.isEmpty() || said == plain(QStringLiteral("Unknown SANE status code %1").arg(status)))
        return true;
    if (!english) return false;
    for (const QString& standard : QString::fromLatin1(english).split(u'|'))
        if (said == plain(standard)) return true;
    return false;
}

} // namespace

QString Sane_Status_Text(int status, const QString& original) {
    const char* english = nullptr;
    QString text = QStringLiteral("扫描仪报告了未知的状态 %1").arg(status);
    for (const StatusText& s : kStatuses)
        if (s.status == status) {
            english = s.english;
            text = QString::fromUtf8(s.chinese);
        }
    if (!addsNothing(status, original, english))
        text += QStringLiteral("（") + original.trimmed() + QStringLiteral("）");
    return text;
}

} // namespace jh
