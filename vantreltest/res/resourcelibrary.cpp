// A language resource library of the drawing test: its captions and icon are Qt resources,
// registered when the library is loaded.
