#include "shared/sharevar.h"

QString AppPath;
QString ActiveIniFile;
TICReaderInfo_str ReaderInfo;
int32_t BeepOk = 0;
int32_t BeepErr = 0;
TSystemConfig SystemConfig;
std::array<uint8_t, 8> DesKey {};
THandle SearchThreadHandle = 0;
uint32_t SearchThreadCode = 0;
