#pragma once
// A protocol's own configuration of a session, made only by a protocol plug-in's
// create-configuration function. The built-in FTP protocol has none, and no plug-in is ever
// accepted, so nothing in the program makes one; a plug-in interface that accepts libraries
// would define its operations here.

class ConnectionConfiguration {
  public:
    virtual ~ConnectionConfiguration() = default;
};
