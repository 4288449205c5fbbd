/*
 * Builds both messages, widening the port to 64 bits so adding 1 cannot overflow.
 */
#include "search/SearchStatus.h"

QString SearchingText(int32_t port)
{
    return QStringLiteral("正在检测COM") + QString::number(int64_t { port } + 1) + QStringLiteral("口...");
}

QString FoundText(int32_t port)
{
    return QStringLiteral("COM") + QString::number(int64_t { port } + 1) + QStringLiteral("口检测到读卡设备！");
}
