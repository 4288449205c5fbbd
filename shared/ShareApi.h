// The functions the program imports from the reader device library (libiccrf)
// and the card library (librfic). Both are linked when the program is built and
// bound when it is loaded: without them the program does not start.
//
// Every argument and result is a 32-bit slot; a byte argument uses only its low
// 8 bits. A handle greater than 0, or a status of 0, means success.
#pragma once

#include <cstdint>

extern "C" {

// Reader device library.
int32_t rf_init(int32_t port, int32_t baud); // port counted from 0 (0 is COM1)
int32_t rf_exit(int32_t icdev);
int32_t rf_get_status(int32_t icdev, unsigned char *status); // status: 50 bytes
int32_t rf_beep(int32_t icdev, int32_t msec);
int32_t rf_card(int32_t icdev, int32_t mode, unsigned char *snr); // snr: 4 bytes

// Card library.
int32_t WriteManageCard(int32_t icdev, unsigned char *unitCode, unsigned char *snr, int32_t cardNo, int32_t version,
    int32_t subCode, int32_t funcAttr, unsigned char *pid, int32_t flag);
// WriteManageCard that asks gate(context) once the card's sector is open,
// before anything is written: a gate that returns non-zero ends it there
// with -9, nothing written. The card write's journal commits its
// reservation meanwhile.
int32_t WriteManageCardGated(int32_t icdev, unsigned char *unitCode, unsigned char *snr, int32_t cardNo,
    int32_t version, int32_t subCode, int32_t funcAttr, unsigned char *pid, int32_t flag, int32_t (*gate)(void *),
    void *context);
// Reads the management record of the card rf_card selected (serial snr):
// 0 with its unit code (3 bytes) and card number when the card holds one
// whose check fits it; 1 when the card holds no management record of ours;
// negative when the card could not be read (lifted, reader fault).
int32_t ReadManageCard(int32_t icdev, unsigned char *snr, unsigned char *unitCode, int32_t *cardNo);
int32_t SetPin(int32_t sector, int32_t byte1, int32_t byte2, unsigned char *key6);
int32_t Des_Encrypt(unsigned char *out, unsigned char *in, unsigned char *key);
int32_t Des_Decrypt(unsigned char *out, unsigned char *in, unsigned char *key);
}
