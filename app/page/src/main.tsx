import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './App';
import { SelfTestScreen } from './selftest/SelfTestScreen';
import './styles.css';

// The window's smoke test opens index.html#selftest to reach the test commands.
const root = location.hash === '#selftest' ? <SelfTestScreen /> : <AppRoot />;

createRoot(document.getElementById('root')!).render(<StrictMode>{root}</StrictMode>);
