#pragma once

#include <QString>

#include <functional>

namespace jh {

// How an upgrade ended.
enum class UpgradeEnd { Upgraded, Failed, Stopped };

// Brings the template at sFN up to the table structure of the reference
// template, showing the upgrade's progress window, and reports the outcome:
// on success with MSG it asks "是否打开" and calls `open` with the path on
// Yes (nothing when `open` is empty); without MSG a success shows nothing.
// A failure (a file in use, one that is no template, a table or field that
// could not be made) shows "文件已打开或格式错误" titled "升级格式升级失败".
// Stopped by the user (the 停止 of the progress window), the file is left as
// it was and nothing is said.
UpgradeEnd ShengJi(const QString& sFN, bool MSG, const std::function<void(const QString&)>& open);

} // namespace jh
