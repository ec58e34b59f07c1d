// Placeholder so a layer library with no sources yet still builds.
