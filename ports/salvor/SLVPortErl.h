#pragma once
// The command object of salvor_port: one command, "inflate", over the salvaging inflater.

#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/ErlUtils.h"
#include "Common/Settings.h"
#include "ports/salvor/InflatedBytes.h"
#include "ports/salvor/Salvage.h"

class SLVPortErl : public IEtermClass, public boost::enable_shared_from_this<SLVPortErl> {
public:
    boost::shared_ptr<IBuilder> createBuilder() override;
    ~SLVPortErl() override = default;

    // {inflate, Data}: everything that can be inflated from a gzip body that may be cut
    // short or damaged. A result over max_output, or over max_total_output on its own, is
    // answered {error, toolarge, Text}; one that does not fit beside the results that other
    // requests hold waits for room.
    salvor::InflatedBytes xinflate(std::vector<char>& data);

    // The limits of every request, read from the program's arguments before it serves requests.
    static void settings(Utils::SettingsTable& table);

private:
    boost::shared_ptr<Builder<SLVPortErl>> m_builder;
    static salvor::SalvageLimits s_limits;
};
