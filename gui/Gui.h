#pragma once

class Core;

class Gui {
public:
    explicit Gui(Core& core) : core(core) {}
    int run() { return 0; }

private:
    Core& core;
};
