// vocari-dict serve as a black box over sockets on 127.0.0.1.
