#pragma once
// The 41 named function codes of the wall units: one list for the sequence
// language (names in sources and listings), the link and the simulated unit.
#include <cstdint>
#include <string_view>

namespace murivel {

#define MURIVEL_FUNCTION_CODES(X)                                                        \
  X(FN_RESET, 0) X(FN_SHELLCMD, 1) X(FN_SETDEF, 2) X(FN_GETCFG, 3) X(FN_GETRLS, 4)       \
  X(FN_CLRQ, 5) X(FN_SETID, 6) X(FN_GO, 7) X(FN_HOLD, 8) X(FN_IMM, 9) X(FN_RDFPGA, 10)  \
  X(FN_WRFPGA, 11) X(FN_RS232, 12) X(FN_RDI2C, 13) X(FN_WRI2C, 14) X(FN_MONF, 15)        \
  X(FN_VFDMSG, 17) X(FN_TSTCSR, 18) X(FN_SETIN, 19) X(FN_GETIN, 20) X(FN_SETOUT, 22)     \
  X(FN_READOUT, 23) X(FN_SAVEOUT, 24) X(FN_SETLOC, 25) X(FN_RDMONST, 26)                 \
  X(FN_FILTER, 27) X(FN_SAVEMAP, 28) X(FN_ALGNCOL, 29) X(FN_ALGNROW, 30)                 \
  X(FN_ALGNSAVE, 31) X(FN_RSTALGN, 32) X(FN_RDASYM, 33) X(FN_AUXOUT, 34) X(FN_SPLIT, 40) \
  X(FN_SETWASH, 41) X(FN_DSPMODE, 42) X(FN_FREEZE, 43) X(FN_SEQIRN, 50)                  \
  X(FN_RUNSEQ, 51) X(FN_READSEQ, 52) X(FN_STOPSEQ, 53)

enum Fn : std::uint8_t {
#define MURIVEL_FN_ENUM(name, code) name = code,
  MURIVEL_FUNCTION_CODES(MURIVEL_FN_ENUM)
#undef MURIVEL_FN_ENUM
};

struct FunctionCode {
  std::uint8_t code;
  std::string_view name;
};

// In code order.
inline constexpr FunctionCode kFunctionCodes[] = {
#define MURIVEL_FN_ROW(name, code) {code, #name},
    MURIVEL_FUNCTION_CODES(MURIVEL_FN_ROW)
#undef MURIVEL_FN_ROW
};

// Codes the language has no name for: the program and the simulated unit use
// them by these names only.
inline constexpr std::uint8_t kFnTftpServer = 16;    // TFTP server record, 11 bytes
inline constexpr std::uint8_t kFnKeepInput = 21;     // keeps the input settings in the unit
inline constexpr std::uint8_t kFnFileExists = 35;    // one byte: -1, 0 or 1
inline constexpr std::uint8_t kFnSqueezeStart = 36;  // starts a Bootflash squeeze; one byte
inline constexpr std::uint8_t kFnSqueezeState = 37;  // one byte, not 0 while squeezing
inline constexpr std::uint8_t kFnWriteConfig = 38;   // the 98-byte configuration record
inline constexpr std::uint8_t kFnMakeStartup = 54;   // copies the named sequence to startup.sfb
inline constexpr std::uint8_t kFnSyncState = 55;     // three bytes: DVI and YPrPb sync, then 0
inline constexpr std::uint8_t kFnFileSystem = 56;    // file system record, 56 bytes
inline constexpr std::uint8_t kFnDigitisers = 67;    // SD digitiser record, 13 bytes
inline constexpr std::uint8_t kFnEdidDefault = 70;   // the name, no terminator
inline constexpr std::uint8_t kFnEdidCapture = 71;   // channel, and 1 to leave out the vendor block
inline constexpr std::uint8_t kFnCapturable = 72;    // 6 bytes, the mask in bytes 4-5

}  // namespace murivel
