// card_issuer: issues the card on the reader once, as the window's 写卡 does
// (TCardIssuing with the journal), for the tests that kill it mid-card.
//
//   card_issuer <journal connection string> <port> <card number> <sector> <byte1> <byte2> <6 key digits, hex>
//
// Prints "ready" once the reader is open, then waits for a line on its
// input before it issues the card, and prints the result's number.
#include "issuing/CardIssuing.h"
#include "journal/Journal.h"
#include "shared/LinkedDevices.h"
#include "shared/ShareApi.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 8)
        return 2;
    const int32_t port = std::atoi(argv[2]);
    const std::string digits = argv[7];
    if (digits.size() != 6)
        return 2;
    unsigned char key[6];
    for (int i = 0; i < 6; ++i)
        key[i] = static_cast<unsigned char>(std::stoi(digits.substr(i, 1), nullptr, 16));
    SetPin(std::atoi(argv[4]), std::stoi(argv[5], nullptr, 16), std::stoi(argv[6], nullptr, 16), key);
    const int32_t handle = rf_init(port, 115200);
    if (handle <= 0)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    std::string go;
    std::getline(std::cin, go);

    TIssueRequest request;
    request.Card.Version = 0x01;
    request.Card.CardNo = std::atoi(argv[3]);
    request.Card.PersonId = { 0xFF, 0xFF, 0xFF, 0xFF };
    request.Card.SubCode = 0xFF;
    request.Card.FuncAttr = 0xAA;
    request.ReaderHandle = handle;
    request.Port = port;
    request.Sector = std::atoi(argv[4]);
    TBoundedJournal journal(QString::fromLocal8Bit(argv[1]));
    const TIssueOutcome outcome = TCardIssuing(LinkedDevices()).Issue(request, &journal, {});
    std::printf("result %d\n", static_cast<int>(outcome.Result));
    std::fflush(stdout);
    rf_exit(handle);
    return 0;
}
