// The command object of connmon_port: six commands over the filter-driver client.
#pragma once

#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/ErlUtils.h"
#include "ports/connmon/Address.h"

class TdiPortErl : public IEtermClass, public boost::enable_shared_from_this<TdiPortErl> {
public:
    TdiPortErl();
    boost::shared_ptr<IBuilder> createBuilder() override;
    ~TdiPortErl() override = default;

    // {start, Text}: starts the driver client; {error, 'Proxy server failed to start', ""}
    // when it cannot.
    void start(std::string text);
    // {get_original_dst, {{A,B,C,D},Port}}: where the connection from that source port was
    // going; {{0,0,0,0},0} when no record came.
    CAddress getOriginalDst(CAddress address);
    void stop();
    // {set_exclusions, Pid}: the driver leaves that process alone.
    void setExclusions(int pid);
    std::string allowStopDriver();
    // The filter driver's service starts at boot (its registry value "Start" becomes 0).
    void startDefenceDriver();

    // The port's input has ended: the waits of running commands on something outside (the
    // driver, the registry's lock) end, so that the program ends with its port; the driver
    // client stops (CTDIHandler::portClosed).
    static void inputEnded();

private:
    boost::shared_ptr<Builder<TdiPortErl>> m_builder;
};
