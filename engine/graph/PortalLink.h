#pragma once

namespace QXE
{

class XRoom;
struct Portal;

// Two rooms that see each other, through a portal or none.
struct PortalLink
{
    XRoom* a = nullptr;
    XRoom* b = nullptr;
    Portal* portal = nullptr;
};

} // namespace QXE
