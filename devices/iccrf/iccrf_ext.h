// The reader library's functions beyond the five the program imports: the
// quick open the reader search probes a port with, and the card commands
// with which the card library authenticates sectors and reads and writes
// blocks of the MIFARE Classic card that the last rf_card on a handle
// selected.
//
// A port is a PN532 on a serial line (HSU, raw 8N1), a PC/SC reader or a
// device libnfc drives, as the port map says (devices/iccrf/PortMap.h). How
// the five imported functions behave:
// - rf_init(port, baud): port n (0 is COM1) is /dev/ttyS<n>, or what
//   "COM<n+1>=..." in iccrf.conf beside the program (or in the file
//   $ICCRF_CONF names) maps it to. Serial baud rates: 9600, 19200, 38400,
//   57600, 115200, 230400, 460800, 921600; any other (0 included) fails. The
//   chip is tried at baud, then at its power-up rate 115200 and at each of
//   its other rates once, and moved to baud with SetSerialBaudRate (a switch
//   that does not take is asked once more, then fails the open): a silent
//   port costs eight tries. rf_probe (below) stops after 115200. The line is
//   locked (flock) for the handle's lifetime; a reader must answer the
//   wake-up within about 50 ms. A PC/SC port holds its card exclusively
//   while open (and its reader against other opens in this process); PC/SC
//   and libnfc ports do not use baud.
// - rf_get_status writes a short text on the reader, NUL-terminated, into
//   the 50-byte buffer: "PN532 firmware 1.6 support 07" (the chip's answer),
//   "PC/SC <reader name>" or "libnfc <device name>".
// - rf_beep(handle, msec): the PN532 has no beeper; the library holds its
//   GPIO line P71 high for msec milliseconds (0 to 1000), where a board may
//   have a buzzer. Readers without one stay silent; PC/SC and libnfc readers
//   have no standard buzzer command and succeed without a sound.
// - rf_card(handle, mode, snr): mode is not used; selects one 106 kbps type A
//   card (a sleeping one too) and writes its UID (the last 4 bytes of a longer
//   one) to snr. ICCRF_ECARD for a card that is not MIFARE Classic on a
//   PC/SC or libnfc port.
//
// Every function returns ICCRF_OK (0) on success or one of the negative
// ICCRF_E* codes below; rf_init returns a handle greater than 0 or one of
// these codes. The low 16 bits of every error code are non-zero, so callers
// that test only those bits see the failure too.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ICCRF_OK 0
#define ICCRF_EHANDLE (-1) /* no open reader has this handle */
#define ICCRF_EARG (-2) /* bad argument: null buffer, block out of 0..63, key type not 0 or 1 */
#define ICCRF_EPORT (-3) /* rf_init: port number out of range, its device cannot be opened, no such reader */
#define ICCRF_EBUSY (-4) /* rf_init, rf_card: the port or its card is in use by another open or program */
#define ICCRF_EBAUD (-5) /* rf_init: the baud rate is not one the line supports (0 included) */
#define ICCRF_ETIMEOUT (-6) /* the reader did not answer in time */
#define ICCRF_EPROTOCOL (-7) /* malformed or unexpected frame, checksum error after retry, NACK, error frame */
#define ICCRF_EIO (-8) /* the line failed or was closed */
#define ICCRF_ENOCARD (-9) /* no card answered the select, or none is selected on this handle */
#define ICCRF_EAUTH (-10) /* the card refused the key */
#define ICCRF_ECARD (-11) /* the card did not answer or refused the read or write */
#define ICCRF_EINTERNAL (-12) /* the library could not complete the call (out of memory) */
#define ICCRF_EACCES (-13) /* rf_init: this user may not open the port's device (not in its group) */

/* rf_init for a search of the ports: a PN532 is tried at baud and at 115200
   only, so that a silent port costs one try at 115200. The handle is one of
   rf_init's, closed with rf_exit; a PC/SC or libnfc port opens as there. */
int32_t rf_probe(int32_t port, int32_t baud);
/* key_type: 0 = key A, 1 = key B. block: absolute block 0..63. key: 6 bytes.
   Authenticates the block's sector with the UID of the selected card. */
int32_t rf_authentication_key(int32_t icdev, int32_t key_type, int32_t block, const unsigned char *key);
/* Reads one 16-byte block of the authenticated sector into data. */
int32_t rf_read(int32_t icdev, int32_t block, unsigned char *data);
/* Writes 16 bytes from data into one block of the authenticated sector. */
int32_t rf_write(int32_t icdev, int32_t block, const unsigned char *data);
/* Puts the selected card to sleep; the next rf_card selects it again. */
int32_t rf_halt(int32_t icdev);

#ifdef __cplusplus
}
#endif
