#include "issuing/PortFailure.h"

#include "devices/iccrf/iccrf_ext.h"

QString PortOpenFailureText(int32_t result)
{
    const QString text = QStringLiteral("打开通讯口失败！");
    switch (result) {
    case ICCRF_EBUSY:
        return text + QStringLiteral("\n通讯口正被其他程序使用，请先在那个程序中关闭它。");
    case ICCRF_EACCES:
        return text
            + QStringLiteral("\n无权打开通讯口的设备：请把登录用户加入设备的组（串口通常为 dialout），然后重新登录。");
    default:
        return text;
    }
}

QString ReaderLostText()
{
    return QStringLiteral("读卡器没有应答，通讯口已关闭。\n请检查读卡器及其连线，再按“打开通讯口”。");
}
