#pragma once

// The interfaces of the two outside servers as C++ abstract classes. The method tables are
// the servers' own, in their order (the unused methods keep their places); a proxy in
// core/link/server_client.* carries them over TCP (docs/server-link.md).

#include "core/link/server_wire.h"
#include "platform/hresult.h"

#include <cstdint>
#include <memory>
#include <string>

// Base of every sink; a server holds an advised sink until it is unadvised.
class IServerSink {
public:
    virtual ~IServerSink() = default;
    // False: the sink never calls the server from inside a call, so the link may call it on
    // its reader thread instead of handing each call to its delivery thread. Asked at advise.
    virtual bool CallsServerBack() const noexcept { return true; }
    // The connection ended without the client closing it (the server went away, the stream
    // broke or stopped answering): called once, on the delivery thread, after the callbacks
    // that had arrived. Not called for a sink unadvised before.
    virtual void ConnectionLost() { }
};

// Sink of the line server.
class ICommReceive : public IServerSink {
public:
    virtual HRESULT ReceivePack(std::int32_t channel, std::int32_t length, const std::uint8_t* bytes) = 0;
    virtual HRESULT Notify(std::int32_t value) = 0;
};

// Sink of the manager server: the index of the unit in place of the channel.
class IZORVProReceive : public IServerSink {
public:
    virtual HRESULT ReceivePack(std::int32_t index, std::int32_t length, const std::uint8_t* bytes) = 0;
    virtual HRESULT Notify(std::int32_t value) = 0;
};

// What every server object has besides its interface: the connection point of its sink.
class IServerObject {
public:
    virtual ~IServerObject() = default;

    // Advises `sink` under the sink interface `sinkIid`; the cookie is not 0 on success.
    // E_NOINTERFACE when the sink does not implement that interface or the server has none.
    virtual HRESULT Advise(const server_link::Guid& sinkIid, std::shared_ptr<IServerSink> sink,
                           std::uint32_t* cookie) = 0;
    // After it returns, the sink is not called again (unless it is called from the sink itself).
    virtual HRESULT Unadvise(const server_link::Guid& sinkIid, std::uint32_t cookie) = 0;
};

// The line server's interface.
class ICommSend : public IServerObject {
public:
    // Registers the program under its tag; the out value is the server's and is not read.
    virtual HRESULT Connect(const std::string& programTag, std::int32_t* value) = 0;
    // Four methods that no program calls; they keep their places in the method table.
    virtual HRESULT Unused1() = 0;
    virtual HRESULT Unused2() = 0;
    virtual HRESULT Unused3() = 0;
    virtual HRESULT Unused4() = 0;
    virtual HRESULT ConnectGGS(std::int32_t channel, std::int32_t module, std::int32_t slot, std::int32_t address,
                               std::int32_t mode) = 0;
    virtual HRESULT DisconnectGGS(std::int32_t channel, std::int32_t module, std::int32_t slot,
                                  std::int32_t address) = 0;
    // The four sends take the channel, the frame's kind byte, the frame's length (header,
    // ident and packs, without the CRC byte) and its bytes.
    virtual HRESULT SendPack(std::int32_t channel, std::int32_t kind, std::int32_t length,
                             const std::uint8_t* bytes) = 0;
    virtual HRESULT SendPackNoIdent(std::int32_t channel, std::int32_t kind, std::int32_t length,
                                    const std::uint8_t* bytes) = 0;
    virtual HRESULT SendPackDirect(std::int32_t channel, std::int32_t kind, std::int32_t length,
                                   const std::uint8_t* bytes) = 0;
    virtual HRESULT SendPackDirectNoIdent(std::int32_t channel, std::int32_t kind, std::int32_t length,
                                          const std::uint8_t* bytes) = 0;
};

// The manager server's interface.
class IPROSend : public IServerObject {
public:
    virtual HRESULT Application(const std::string& programTag) = 0;
    virtual HRESULT Unused1() = 0;
    virtual HRESULT Unused2() = 0;
    virtual HRESULT Unused3() = 0;
    virtual HRESULT Unused4() = 0;
    virtual HRESULT ConnectGGS(std::int32_t index, std::int32_t mode) = 0;
    virtual HRESULT DisconnectGGS(std::int32_t index) = 0;
    virtual HRESULT SendPack(std::int32_t index, std::int32_t kind, std::int32_t length, const std::uint8_t* bytes) = 0;
};

// Class and interface identifiers under the servers' names.
inline constexpr const server_link::Guid& CLSID_Comm = server_link::kClsidComm;
inline constexpr const server_link::Guid& IID_ICommSend = server_link::kIidICommSend;
inline constexpr const server_link::Guid& IID_ICommReceive = server_link::kIidICommReceive;
inline constexpr const server_link::Guid& CLSID_ZORVMngPro = server_link::kClsidZORVMngPro;
inline constexpr const server_link::Guid& IID_IPROSend = server_link::kIidIPROSend;
inline constexpr const server_link::Guid& IID_IZORVProReceive = server_link::kIidIZORVProReceive;
