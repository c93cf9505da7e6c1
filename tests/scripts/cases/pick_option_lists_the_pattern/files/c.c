/* One plain word as the whole content, which would not compile as C. */
sea
