// The status bar texts of the search dialog; ports are counted from 0 and
// shown counted from 1.
#pragma once

#include <QString>

#include <cstdint>

QString SearchingText(int32_t port); // "正在检测COM3口..." for port 2
QString FoundText(int32_t port); // "COM3口检测到读卡设备！" for port 2
