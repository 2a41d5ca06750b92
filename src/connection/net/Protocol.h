#pragma once
// The base of the control channel and the FTP engine.

class Protocol {
  public:
    virtual ~Protocol() = default;
    virtual bool IsConnected() = 0;
    virtual bool Initialize() = 0;
};
