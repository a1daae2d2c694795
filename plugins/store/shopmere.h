#pragma once

// The plug-in's library class. It carries nothing; the pages come from ExportPages.
class Shopmere
{
public:
    Shopmere();
    ~Shopmere();
    Shopmere(const Shopmere &) = default;
    Shopmere &operator=(const Shopmere &);
};
