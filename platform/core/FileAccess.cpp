/*
 * Words a TAccessDenial as one message, in Chinese or English, with advice on joining the group
 * only when one is named.
 */
#include "platform/core/FileAccess.h"

namespace fileaccess {

QString AccessDenialText(const TAccessDenial &denial, TAccess access)
{
    const QString what = access == TAccess::Read ? QStringLiteral("无权读取 %1").arg(denial.File)
                                                 : QStringLiteral("无权写入 %1").arg(denial.File);
    if (denial.Group.isEmpty())
        return what + QStringLiteral("。");
    return what + QStringLiteral("：请把登录用户加入组 %1，然后重新登录。").arg(denial.Group);
}

QString AccessDenialTextEn(const TAccessDenial &denial, TAccess access)
{
    // One arg call fills both places, so a "%2" within the file name stays as it is.
    const QString what
        = QStringLiteral("%1 cannot be %2: permission denied")
              .arg(denial.File, access == TAccess::Read ? QStringLiteral("read") : QStringLiteral("written"));
    if (denial.Group.isEmpty())
        return what;
    // arg binds before +, so it fills both %1 places of this literal and never touches the file
    // name in what.
    return what
        + QStringLiteral("; the group %1 may: join it (sudo usermod -aG %1 $USER) and log in again").arg(denial.Group);
}

} // namespace fileaccess
