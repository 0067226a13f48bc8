#pragma once

// Asks the maker's resident service applications, which would otherwise hold the frame, to
// close. Each returns whether it found and closed its service.
bool closeDorskelService();
bool closeVantrelService();
