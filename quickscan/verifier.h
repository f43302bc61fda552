// lectra's flow: find and start the reader and the engine, collect a run of
// consistent sweeps of one symbol, and store it as a scan file.
#ifndef LECTRA_VERIFIER_H
#define LECTRA_VERIFIER_H

#include <string>

namespace lectra {

class TVerifier {
  public:
    // Reads the settings, finds, activates and checks the reader, starts the
    // engine and then the reader. False on failure, with the reason in
    // message().
    bool initialise();

    // Takes sweeps until a run of them can be kept, averages the run and
    // saves it to `path`. False when the reader fails or the file cannot be
    // written (the reason is in message()).
    bool take_scans(const std::string &path);

    // The last error message, or after a successful initialise() the note
    // naming the activated reader.
    const std::string &message() const { return message_; }

  private:
    std::string message_;
};

}  // namespace lectra

#endif
